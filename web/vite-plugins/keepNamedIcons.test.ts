import { Blob, Face, Font } from 'harfbuzzjs'
import { convert } from 'fontverter'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { describe, expect, it } from 'vitest'
import { subsetIconFont } from './iconFont'
import { iconNamesIn, keepIconRules, withFontSource } from './keepNamedIcons'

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
  it('drops the rules of unnamed icons, keeps everything else and gives the glyphs kept', () => {
    const { css, glyphs } = keepIconRules(STYLE_SHEET, new Set(['mdi-home-outline']))
    expect(css).toContain('.mdi-home-outline::before {\n  content: "\\F06A1";\n}')
    expect(css).not.toContain('.mdi-home::before')
    expect(css).not.toContain('.mdi-cog::before')
    for (const kept of ['@font-face', '.mdi-set', '.mdi-18px:before', '.mdi-spin:before']) {
      expect(css).toContain(kept)
    }
    expect(glyphs).toEqual([{ name: 'mdi-home-outline', codePoint: 0xf06a1 }])
  })

  it('keeps a name exactly, not its longer relatives', () => {
    const { css } = keepIconRules(STYLE_SHEET, new Set(['mdi-home']))
    expect(css).toContain('.mdi-home::before')
    expect(css).not.toContain('.mdi-home-outline::before')
  })

  it('fails on a name that no icon has, so a misspelt icon stops the build', () => {
    expect(() => keepIconRules(STYLE_SHEET, new Set(['mdi-home', 'mdi-hmoe']))).toThrow(
      'No icon of the icon font is named mdi-hmoe',
    )
  })
})

it('loads the font face from the one source given', () => {
  const css = withFontSource(STYLE_SHEET, 'icons.woff2')
  expect(css).toContain('@font-face {\n  font-family: "Material Design Icons";\n  src: url("icons.woff2") format("woff2");\n}')
  expect(css).not.toContain('materialdesignicons-webfont')
})

describe('subsetIconFont', () => {
  const trueType = readFileSync(createRequire(import.meta.url).resolve('@mdi/font/fonts/materialdesignicons-webfont.ttf'))

  it('keeps the named icons, unchanged, in a small WOFF2', async () => {
    const home = { name: 'mdi-home', codePoint: 0xf02dc }
    const cog = { name: 'mdi-cog', codePoint: 0xf0493 }
    const woff2 = await subsetIconFont(trueType, [home, cog])
    expect(Buffer.from(woff2).toString('latin1', 0, 4)).toBe('wOF2')
    expect(woff2.length).toBeLessThan(5_000)
    const original = new Font(new Face(new Blob(trueType)))
    const subset = new Font(new Face(new Blob(await convert(woff2, 'truetype'))))
    for (const { codePoint } of [home, cog]) {
      expect(subset.glyphToPath(subset.nominalGlyph(codePoint)!)).toBe(original.glyphToPath(original.nominalGlyph(codePoint)!))
    }
    expect(subset.nominalGlyph(0xf06a1)).toBeUndefined()
  })

  it('fails, naming the icon, when the font has no glyph for it', async () => {
    await expect(subsetIconFont(trueType, [{ name: 'mdi-made-up', codePoint: 0x41 }])).rejects.toThrow(
      'The icon font has no glyph for mdi-made-up',
    )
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
