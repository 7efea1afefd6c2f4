import { describe, expect, it } from 'vitest'
import { iconNamesIn, keepIconRules } from './keepNamedIcons'

const STYLE_SHEET = `@font-face {
  font-family: "Material Design Icons";
  src: url("../fonts/materialdesignicons-webfont.woff2?v=7.4.47") format("woff2");
}

.mdi:before,
.mdi-set {
  display: inline-block;
}

.mdi-home::before {
  content: "\\F02DC";
}

.mdi-home-outline::before {
  content: "\\F06A1";
}

.mdi-cog::before {
  content: "\\F0493";
}

.mdi-18px.mdi-set, .mdi-18px:before {
  font-size: 18px;
}

.mdi-spin:before {
  animation: mdi-spin 2s infinite linear;
}
`

describe('keepIconRules', () => {
  it('drops the rules of unnamed icons and keeps everything else', () => {
    const css = keepIconRules(STYLE_SHEET, new Set(['mdi-home-outline']))
    expect(css).toContain('.mdi-home-outline::before {\n  content: "\\F06A1";\n}')
    expect(css).not.toContain('.mdi-home::before')
    expect(css).not.toContain('.mdi-cog::before')
    for (const kept of ['@font-face', '.mdi-set', '.mdi-18px:before', '.mdi-spin:before']) {
      expect(css).toContain(kept)
    }
  })

  it('keeps a name exactly, not its longer relatives', () => {
    const css = keepIconRules(STYLE_SHEET, new Set(['mdi-home']))
    expect(css).toContain('.mdi-home::before')
    expect(css).not.toContain('.mdi-home-outline::before')
  })
})

describe('iconNamesIn', () => {
  it.each([
    [`icon: 'mdi-home-outline', other: "mdi-cog"`, ['mdi-home-outline', 'mdi-cog']],
    ['<v-icon icon="mdi-chevron-up" />', ['mdi-chevron-up']],
    ['`${x}` mdi-arrow-collapse-down.', ['mdi-arrow-collapse-down']],
    ['no icons here, nor xmdi-fake', []],
  ])('%j', (text, names) => {
    expect([...iconNamesIn(text)]).toEqual(names)
  })
})
