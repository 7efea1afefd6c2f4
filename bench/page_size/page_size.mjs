#!/usr/bin/env node
// What the page's JavaScript is made of: builds the page as the program ships it (minified, not
// compressed), then again with each library left out, and prints each library's share and the
// page's own code. Run from anywhere: node bench/page_size/page_size.mjs
import { fileURLToPath, pathToFileURL } from 'node:url'

const webDir = fileURLToPath(new URL('../../web/', import.meta.url))
const { build } = await import(pathToFileURL(`${webDir}node_modules/vite/dist/node/index.js`).href)

const LIBRARIES = [
  ['vuetify', /^vuetify(\/|$)|\/node_modules\/vuetify\//],
  ['vue', /^vue$|^@vue\/|\/node_modules\/@vue\//],
  ['@vuetify/v0', /^@vuetify\/v0(\/|$)|\/node_modules\/@vuetify\/v0\//],
  ['vue-router', /^vue-router(\/|$)|\/node_modules\/vue-router\//],
  ['pinia', /^pinia(\/|$)|\/node_modules\/pinia\//],
]

async function scriptBytes(external) {
  const result = await build({
    root: webDir,
    logLevel: 'silent',
    build: { write: false, rolldownOptions: external ? { external } : {} },
  })
  let bytes = 0
  for (const output of [result].flat())
    for (const file of output.output) if (file.type === 'chunk') bytes += Buffer.byteLength(file.code)
  return bytes
}

const kb = (bytes) => `${(bytes / 1000).toFixed(1).padStart(6)} KB`
const total = await scriptBytes()
console.log(`page JavaScript, minified: ${kb(total)}`)
let libraries = 0
for (const [name, pattern] of LIBRARIES) {
  // An import statement per left-out module makes this a slight underestimate.
  const share = total - (await scriptBytes((id) => pattern.test(id)))
  libraries += share
  console.log(`  ${name.padEnd(12)} ${kb(share)}`)
}
const own = await scriptBytes((id) => LIBRARIES.some(([, pattern]) => pattern.test(id)) || id.includes('/node_modules/'))
console.log(`  libraries together ${kb(libraries)}; the page's own code ${kb(own)}`)
