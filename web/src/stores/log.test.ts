import { createPinia, setActivePinia } from 'pinia'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { MAX_LOG_ENTRIES, classifyLogSource, levelName, parseLogLine, useLogStore } from './log'

describe('parseLogLine', () => {
  it.each([
    ['shell record', '[2026-12-14][15:29:05][INFO][helper] TESK Helper started', 'system', 'TESK Helper started'],
    ['page record with a location', '[2026-12-14][15:29:05][WARN][webview:step@x.js:1:2] careful', 'app', 'careful'],
    ['page record without a location', '[2026-12-14][15:29:05][INFO][webview] plain', 'webview', 'plain'],
    ['framework record', '[2026-12-14][15:29:05][DEBUG][webview_framework::updater] checking', 'runtime', 'checking'],
    ['other module', '[2026-12-14][15:29:05][INFO][zip_extract] done', 'zip_extract', 'done'],
    ['only the first line of several', '[2026-12-14][15:29:05][ERROR][helper] first\nsecond', 'system', 'first'],
    ['colour sequences removed', '\u001b[32m[2026-12-14][15:29:05][INFO][helper]\u001b[0m \u001b[1;31mred\u001b[0m', 'system', 'red'],
    ['single-byte CSI removed', '[2026-12-14][15:29:05][INFO][helper] \u009b2Kcleared', 'system', 'cleared'],
    ['unexpected form kept whole', 'free text [a][b]', '', 'free text [a][b]'],
    ['unexpected form without colours', '\u001b[31mno brackets\u001b[0m\nline two', '', 'no brackets\nline two'],
  ])('%s', (_name, line, source, message) => {
    expect(parseLogLine(line)).toEqual({ source, message })
  })
})

describe('classifyLogSource', () => {
  it.each([
    ['webview:anything', 'app'],
    ['webview_framework', 'runtime'],
    ['webview_framework::ipc', 'runtime'],
    ['fetch', 'fetch'],
    ['key_value_store', 'key_value_store'],
    ['helper', 'system'],
    ['helper::tray', 'helper::tray'],
    ['webview', 'webview'],
    ['', ''],
  ])('%j is %j', (target, source) => {
    expect(classifyLogSource(target)).toBe(source)
  })
})

describe('the native framework layer', () => {
  it('logs only under targets that the page shows as runtime records', () => {
    const header = readFileSync(join(import.meta.dirname, '../../../src/webview_framework/log_targets.h'), 'utf8')
    const targets = [...header.matchAll(/std::string_view \w+ = "([^"]+)"/g)].map((match) => match[1])
    expect(targets.length).toBeGreaterThan(0)
    for (const target of targets) expect(classifyLogSource(target)).toBe('runtime')
  })
})

describe('levelName', () => {
  it.each([
    [1, 'trace'],
    [2, 'debug'],
    [3, 'info'],
    [4, 'warn'],
    [5, 'error'],
    [0, 'info'],
    [6, 'info'],
    [2.5, 'info'],
  ])('%d is %j', (level, name) => {
    expect(levelName(level)).toBe(name)
  })
})

describe('log store', () => {
  let double: BridgeDouble
  let stored: Record<string, unknown>
  let saves: number

  beforeEach(() => {
    setActivePinia(createPinia())
    double = installBridgeDouble()
    stored = {}
    saves = 0
    double.on('store|load', () => 1)
    double.on('store|get', (args) => {
      const { key } = args as { key: string }
      return key in stored ? [stored[key], true] : [null, false]
    })
    double.on('store|set', (args) => {
      const { key, value } = args as { key: string; value: unknown }
      stored[key] = value
    })
    double.on('store|save', () => {
      saves += 1
    })
  })
  afterEach(() => double.uninstall())

  const line = (level: string, text: string) => `[2026-12-14][15:29:05][${level}][helper] ${text}`
  const record = (level: number, text: string) =>
    double.emit('log://log', { level, message: line(['', 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'][level], text) })

  async function initialised() {
    const store = useLogStore()
    await store.init()
    return store
  }

  describe('init', () => {
    it.each<[string, Record<string, unknown>, string, number]>([
      ['nothing stored', {}, 'info', 25],
      ['stored level and size', { logLevel: 'debug', logPanelSize: 40 }, 'debug', 40],
      ['unknown level ignored', { logLevel: 'verbose' }, 'info', 25],
      ['empty level ignored', { logLevel: '' }, 'info', 25],
      ['non-text level ignored', { logLevel: 3 }, 'info', 25],
      ['small size kept unchanged', { logPanelSize: 10 }, 'info', 10],
      ['null size ignored', { logPanelSize: null }, 'info', 25],
    ])('%s', async (_name, values, minLevel, panelSize) => {
      stored = values
      const store = await initialised()
      expect([store.minLevel, store.panelSize]).toEqual([minLevel, panelSize])
    })

    it('subscribes to the log event and fails when listening fails', async () => {
      double.on('event|listen', () => Promise.reject('not allowed'))
      await expect(useLogStore().init()).rejects.toBe('not allowed')
    })

    it('receives only records sent after it subscribed', async () => {
      const store = useLogStore()
      record(3, 'too early')
      await store.init()
      record(3, 'in time')
      expect(store.entries.map((entry) => entry.message)).toEqual(['in time'])
    })
  })

  it('stores each record with its level, source and receipt time', async () => {
    const store = await initialised()
    record(4, 'careful')
    expect(store.entries).toEqual([
      { level: 'warn', message: 'careful', source: 'system', timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) },
    ])
  })

  it('keeps the most recent entries within the bound', async () => {
    const store = await initialised()
    for (let i = 0; i <= MAX_LOG_ENTRIES; i++) record(3, `entry ${i}`)
    expect(store.entries).toHaveLength(MAX_LOG_ENTRIES)
    expect(store.entries[0].message).toBe('entry 1')
    expect(store.entries.at(-1)?.message).toBe(`entry ${MAX_LOG_ENTRIES}`)
  })

  it('filters by the minimum level, keeping arrival order', async () => {
    const store = await initialised()
    ;[5, 2, 4, 3, 1, 5].forEach((level, i) => record(level, `m${i}`))
    const shown = () => store.filteredEntries.map((entry) => entry.message)
    store.minLevel = 'warn'
    expect(shown()).toEqual(['m0', 'm2', 'm5'])
    store.minLevel = 'debug'
    expect(shown()).toEqual(['m0', 'm1', 'm2', 'm3', 'm5'])
    store.minLevel = 'trace'
    expect(shown()).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5'])
  })

  describe('unread errors', () => {
    it('counts warnings and errors while the panel is closed, hidden ones too', async () => {
      const store = await initialised()
      store.minLevel = 'error'
      ;[5, 4, 3, 2].forEach((level) => record(level, 'x'))
      expect(store.unreadErrorCount).toBe(2)
    })

    it('does not count while the panel is open and resets on opening', async () => {
      const store = await initialised()
      record(5, 'x')
      store.isExpanded = true
      expect(store.unreadErrorCount).toBe(0)
      record(4, 'y')
      expect(store.unreadErrorCount).toBe(0)
    })

    it('is reset by clear together with the entries', async () => {
      const store = await initialised()
      record(5, 'x')
      store.clear()
      expect([store.entries, store.unreadErrorCount]).toEqual([[], 0])
    })
  })

  describe('settings', () => {
    it('saves the level and the panel size right after setting them', async () => {
      const store = await initialised()
      await store.setMinLevel('warn')
      await store.setPanelSize(33)
      expect(stored).toEqual({ logLevel: 'warn', logPanelSize: 33 })
      expect(saves).toBe(2)
      expect(new Set(double.callsOf('store|set').map((call) => (call.args as { rid: number }).rid))).toEqual(new Set([1]))
    })

    it('keeps the new value when saving fails', async () => {
      const store = await initialised()
      double.on('store|save', () => Promise.reject('Permission denied'))
      await expect(store.setMinLevel('error')).rejects.toBe('Permission denied')
      expect(store.minLevel).toBe('error')
    })

    it('opens settings.json once', async () => {
      const store = await initialised()
      await store.setPanelSize(30)
      expect(double.callsOf('store|load').map((call) => call.args)).toEqual([{ path: 'settings.json' }])
    })
  })
})
