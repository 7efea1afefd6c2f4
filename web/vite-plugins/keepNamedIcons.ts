import { readFileSync, readdirSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import type { Plugin } from 'vite'
import { subsetIconFont, type IconGlyph } from './iconFont'

// The icon font has ~7,400 icons and a style sheet rule for each; the page names about a hundred.
// This keeps the rules of the icons named literally in the page's sources and in the kit's own icon
// aliases, and every other rule (sizes, rotations); the font face loads one WOFF2 file that holds
// just those icons, the only format the web view needs.

const ICON_NAME = /\bmdi-[a-z0-9]+(?:-[a-z0-9]+)*/g
const ICON_RULE = /\.(mdi-[a-z0-9-]+)::before \{\s*content: "\\([0-9A-F]+)";\s*\}\s*/gi
const FONT_SOURCES = /(@font-face\s*\{[^}]*?)(?:\s*src:[^;]*;)+/
const ICON_STYLE_SHEET = /@mdi\/font\/css\/materialdesignicons(\.min)?\.css$/

export function iconNamesIn(text: string): Set<string> {
  return new Set(text.match(ICON_NAME) ?? [])
}

/** The style sheet without the rules of icons not named, and the glyphs of those named. */
export function keepIconRules(css: string, keep: ReadonlySet<string>): { css: string; glyphs: IconGlyph[] } {
  const glyphs: IconGlyph[] = []
  const kept = css.replace(ICON_RULE, (rule, name: string, hex: string) => {
    if (!keep.has(name)) return ''
    glyphs.push({ name, codePoint: Number.parseInt(hex, 16) })
    return rule
  })
  const unknown = [...keep].filter((name) => !glyphs.some((glyph) => glyph.name === name))
  if (unknown.length > 0) throw new Error(`No icon of the icon font is named ${unknown.join(', ')}`)
  return { css: kept, glyphs }
}

/** The font face's sources replaced by the one given. */
export function withFontSource(css: string, url: string): string {
  if (!FONT_SOURCES.test(css)) throw new Error('The icon style sheet has no font face sources')
  return css.replace(FONT_SOURCES, `$1\n  src: url("${url}") format("woff2");`)
}

function pageSources(folder: string): string {
  return readdirSync(folder, { recursive: true, encoding: 'utf8' })
    .filter((file) => /\.(vue|ts)$/.test(file) && !file.endsWith('.test.ts'))
    .map((file) => readFileSync(join(folder, file), 'utf8'))
    .join('\n')
}

export function keepNamedIcons(sourceFolder: string): Plugin {
  const require = createRequire(import.meta.url)
  let keep = new Set<string>()
  return {
    name: 'keep-named-icons',
    apply: 'build',
    // Before the style sheet's own font files are resolved and emitted.
    enforce: 'pre',
    buildStart() {
      keep = iconNamesIn(pageSources(sourceFolder) + readFileSync(require.resolve('vuetify/lib/iconsets/mdi.js'), 'utf8'))
    },
    async transform(code, id) {
      if (!ICON_STYLE_SHEET.test(id.split('?')[0])) return null
      const { css, glyphs } = keepIconRules(code, keep)
      const trueType = readFileSync(require.resolve('@mdi/font/fonts/materialdesignicons-webfont.ttf'))
      const font = this.emitFile({
        type: 'asset',
        name: 'materialdesignicons-webfont.woff2',
        source: await subsetIconFont(trueType, glyphs),
      })
      return { code: withFontSource(css, `__VITE_ASSET__${font}__`), map: null }
    },
  }
}
