import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import vuetify from 'vite-plugin-vuetify'
import { readFileSync } from 'node:fs'
import { keepNamedIcons } from './vite-plugins/keepNamedIcons'

// The program's version has one home, the project line of the native build; the page takes it from there.
const projectLine = /project\(\w+ VERSION (\d+\.\d+\.\d+)/.exec(
  readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'),
)
if (!projectLine) throw new Error('CMakeLists.txt names no project version')

export default defineConfig({
  plugins: [
    // No component of the page or its libraries uses the Options API, and the web view has no devtools.
    vue({ features: { optionsAPI: false, prodDevtools: false, prodHydrationMismatchDetails: false } }),
    vuetify({ autoImport: true }),
    keepNamedIcons(fileURLToPath(new URL('./src', import.meta.url))),
  ],
  define: { __APP_VERSION__: JSON.stringify(projectLine[1]) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell embeds every output file; fonts must stay files, not data URLs the policy would refuse.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: 'happy-dom',
    // Mounting the kit's components takes seconds on a small or busy machine.
    testTimeout: 30_000,
    include: ['src/**/*.test.ts', 'vite-plugins/**/*.test.ts'],
    // The kit's components import their own style sheets, which only Vite's pipeline can load.
    server: { deps: { inline: ['vuetify'] } },
  },
})
