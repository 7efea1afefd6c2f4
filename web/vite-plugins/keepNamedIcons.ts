import { readFileSync, readdirSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import type { Plugin } from 'vite'

// The icon font's style sheet has a rule for each of its ~7,400 icons; the page names a few dozen.
// This keeps the rules of the icons named literally in the page's sources and in the kit's own icon
// aliases, and every other rule (the font face, sizes, rotations); the font files stay untouched.

const ICON_NAME = /\bmdi-[a-z0-9]+(?:-[a-z0-9]+)*/g
const ICON_RULE = /\.(mdi-[a-z0-9-]+)::before \{\s*content: "[^"]*";\s*\}\s*/g
const ICON_STYLE_SHEET = /@mdi\/font\/css\/materialdesignicons(\.min)?\.css$/

export function iconNamesIn(text: string): Set<string> {
  return new Set(text.match(ICON_NAME) ?? [])
}

export function keepIconRules(css: string, keep: ReadonlySet<string>): string {
  return css.replace(ICON_RULE, (rule, name: string) => (keep.has(name) ? rule : ''))
}

function pageSources(folder: string): string {
  return readdirSync(folder, { recursive: true, encoding: 'utf8' })
    .filter((file) => /\.(vue|ts)$/.test(file) && !file.endsWith('.test.ts'))
    .map((file) => readFileSync(join(folder, file), 'utf8'))
    .join('\n')
}

function kitIconAliases(): string {
  const require = createRequire(import.meta.url)
  return readFileSync(require.resolve('vuetify/lib/iconsets/mdi.js'), 'utf8')
}

export function keepNamedIcons(sourceFolder: string): Plugin {
  let keep = new Set<string>()
  return {
    name: 'keep-named-icons',
    buildStart() {
      keep = iconNamesIn(pageSources(sourceFolder) + kitIconAliases())
    },
    transform(code, id) {
      if (!ICON_STYLE_SHEET.test(id.split('?')[0])) return null
      return { code: keepIconRules(code, keep), map: null }
    },
  }
}
