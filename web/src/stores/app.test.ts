import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, serveStoreEntries, type BridgeDouble } from '../bridge/testing'

const DOCUMENTS = '/home/u/Documents'
const KEY = 'tk_live_0123456789abcdef'

let double: BridgeDouble
let settings: Map<string, unknown>
let vaultRecords: Map<string, number[]>
let writes: [string, unknown][]

// The store and the secure-store access cache their handles per page, so each test loads them afresh.
async function freshStore() {
  vi.resetModules()
  const module = await import('./app')
  return { module, store: module.useAppStore() }
}

async function settle() {
  await new Promise((resolve) => setTimeout(resolve, 0))
}

function logLines(): string[] {
  return double.callsOf('log|write').map((call) => {
    const { level, message } = call.args as { level: number; message: string }
    return `${level} ${message}`
  })
}

function storeKey(text: string): void {
  vaultRecords.set('tesk-api-key', Array.from(new TextEncoder().encode(text)))
}

beforeEach(() => {
  setActivePinia(createPinia())
  double = installBridgeDouble()
  settings = new Map()
  vaultRecords = new Map()
  writes = []
  double.on('log|write', () => null)
  double.on('store|load', () => 7)
  serveStoreEntries(double, settings, (key, value) => writes.push([key, value]))
  double.on('store|save', () => null)
  double.on('path|resolve-directory', (args) => {
    const { directory } = args as { directory: number }
    if (directory === 6) return DOCUMENTS
    if (directory === 14) return '/home/u/.local/share/app'
    throw 'unknown path'
  })
  double.on('secure-store|initialize', () => null)
  double.on('secure-store|load-client', () => null)
  double.on('secure-store|get-record', (args) => vaultRecords.get((args as { key: string }).key) ?? null)
  double.on('secure-store|save-record', (args) => {
    const { key, value } = args as { key: string; value: number[] }
    vaultRecords.set(key, value)
    return null
  })
  double.on('secure-store|save', () => null)
})

afterEach(() => double.uninstall())

describe('maskApiKey', () => {
  it.each([
    ['', '****'],
    ['abc', '****'],
    ['12345678', '****'],
    ['123456789', '1234...6789'],
    [KEY, 'tk_l...cdef'],
    ['ééééXXXXéééé', 'éééé...éééé'],
  ])('%j is shown as %j', async (key, masked) => {
    const { module } = await freshStore()
    expect(module.maskApiKey(key)).toBe(masked)
  })
})

describe('init', () => {
  it('on a first start keeps the defaults and stores the default local file directory', async () => {
    const { store } = await freshStore()
    await store.init()
    await settle()

    expect(store.serverMode).toBe('live')
    expect(store.customApiHost).toBe('')
    expect(store.cleanupThresholdDays).toBe(5)
    expect(store.themePreference).toBe('system')
    expect(store.localFileDir).toBe('/home/u/Documents/TESK Helper')
    expect(store.apiHost).toBe('app.tesk.example')
    expect(store.hasAuthToken).toBe(false)
    expect(writes).toEqual([['localFileDir', '/home/u/Documents/TESK Helper']])
    expect(double.callsOf('store|save')).toHaveLength(1)
    expect(double.callsOf('store|load').map((call) => call.args)).toEqual([{ path: 'settings.json' }])
  })

  it('takes stored values unchanged, skips nulls and logs no mode change while loading', async () => {
    settings.set('serverMode', 'staging')
    settings.set('customApiHost', null)
    settings.set('localFileDir', '/data/work')
    settings.set('cleanupThresholdDays', 0)
    settings.set('themePreference', 'dark')
    const { store } = await freshStore()
    await store.init()
    await settle()

    expect(store.serverMode).toBe('staging')
    expect(store.apiHost).toBe('staging.tesk.example')
    expect(store.customApiHost).toBe('')
    expect(store.localFileDir).toBe('/data/work')
    expect(store.cleanupThresholdDays).toBe(0)
    expect(store.themePreference).toBe('dark')
    expect(double.callsOf('path|resolve-directory').map((call) => call.args)).not.toContainEqual({ directory: 6 })
    expect(logLines()).toEqual([])
  })

  it('loads and masks the stored API key', async () => {
    storeKey(KEY)
    const { store } = await freshStore()
    await store.init()
    expect(store.authTokenFull).toBe(KEY)
    expect(store.authTokenMasked).toBe('tk_l...cdef')
    expect(store.hasAuthToken).toBe(true)
  })

  // Each row starts as a first start does (the snapshot has no client yet, and one is made), with
  // one step of the vault failing; a first start as such says nothing.
  it.each<[string, string | null]>([
    ['cannot be opened', 'secure-store|initialize'],
    ['cannot make its client', 'secure-store|create-client'],
    ['cannot give the record', 'secure-store|get-record'],
    ['is new', null],
  ])('runs without a key when the vault %s, and logs why it has none', async (_, failing) => {
    double.on('secure-store|load-client', () => {
      throw 'error loading client data; no data present'
    })
    double.on('secure-store|create-client', () => null)
    const reason = 'inner error occurred(invalid file BadFileKey)'
    if (failing) {
      double.on(failing, () => {
        throw reason
      })
    }
    const { store } = await freshStore()
    await store.init()
    expect(store.authTokenFull).toBe('')
    expect(store.hasAuthToken).toBe(false)
    expect(logLines()).toEqual(failing ? [`4 The stored API key could not be read: ${reason}`] : [])
  })

  it('opens settings.json once, for itself and the log store', async () => {
    const { store } = await freshStore()
    const { useLogStore } = await import('./log')
    await Promise.all([useLogStore().init(), store.init()])
    await useLogStore().setMinLevel('debug')
    await settle()
    expect(double.callsOf('store|load')).toHaveLength(1)
    expect(new Set(double.callsOf('store|set').map((call) => (call.args as { rid: number }).rid))).toEqual(new Set([7]))
  })

  it('fails when the settings file cannot be opened or the documents folder is unknown', async () => {
    double.on('store|load', () => {
      throw 'Permission denied (os error 13)'
    })
    await expect((await freshStore()).store.init()).rejects.toBe('Permission denied (os error 13)')

    double.on('store|load', () => 7)
    double.on('path|resolve-directory', () => {
      throw 'unknown path'
    })
    await expect((await freshStore()).store.init()).rejects.toBe('unknown path')
  })
})

describe('saving settings', () => {
  it('writes and saves each changed value once and an unchanged assignment not at all', async () => {
    const { store } = await freshStore()
    await store.init()
    await settle()
    writes = []

    store.cleanupThresholdDays = 5
    await settle()
    expect(writes).toEqual([])

    store.serverMode = 'custom'
    for (const typed of ['l', 'lo', 'loc']) {
      store.customApiHost = typed
      await settle()
    }
    expect(writes).toEqual([
      ['serverMode', 'custom'],
      ['customApiHost', 'l'],
      ['customApiHost', 'lo'],
      ['customApiHost', 'loc'],
    ])
    expect(double.callsOf('store|save')).toHaveLength(1 + 4)
  })

  it('keeps a new value in memory when the file cannot be written, without a report', async () => {
    const { store } = await freshStore()
    await store.init()
    await settle()
    double.on('store|save', () => {
      throw 'No space left on device (os error 28)'
    })
    store.themePreference = 'light'
    await settle()
    expect(store.themePreference).toBe('light')
    expect(logLines()).toEqual([])
  })

  it('logs every mode change after init with the host derived after it', async () => {
    const { store } = await freshStore()
    await store.init()
    await settle()
    store.serverMode = 'staging'
    await settle()
    store.customApiHost = 'localhost:3000'
    store.serverMode = 'custom'
    await settle()
    expect(logLines()).toEqual([
      '3 Server mode changed to staging (staging.tesk.example)',
      '3 Server mode changed to custom (localhost:3000)',
    ])
  })

  it('derives apiHost from the custom host for "custom" and for modes outside the table', async () => {
    const { store } = await freshStore()
    store.serverMode = 'custom'
    expect(store.apiHost).toBe('')
    store.customApiHost = '192.168.0.9:8000'
    expect(store.apiHost).toBe('192.168.0.9:8000')
    store.serverMode = 'toString' as never
    expect(store.apiHost).toBe('192.168.0.9:8000')
  })
})

describe('API key', () => {
  it('stores a trimmed key in the vault, saves it and shows it masked', async () => {
    const { store } = await freshStore()
    await store.init()
    await store.setAuthToken(`  ${KEY}\t`)

    expect(new TextDecoder().decode(Uint8Array.from(vaultRecords.get('tesk-api-key') ?? []))).toBe(KEY)
    expect(double.callsOf('secure-store|save')).toHaveLength(1)
    expect(store.authTokenFull).toBe(KEY)
    expect(store.authTokenMasked).toBe('tk_l...cdef')
    expect(logLines()).toEqual(['3 API key updated'])
    expect(writes.map(([key]) => key)).not.toContain('authTokenFull')
  })

  it('ignores a key of blanks only', async () => {
    const { store } = await freshStore()
    await store.setAuthToken('   ')
    expect(double.calls.map((call) => call.cmd)).toEqual([])
  })

  it('changes nothing when the vault cannot be saved', async () => {
    storeKey('old-key-abcdefgh')
    const { store } = await freshStore()
    await store.init()
    double.on('secure-store|save', () => {
      throw 'inner error occurred(I/O error: Read-only file system)'
    })
    await expect(store.setAuthToken(KEY)).rejects.toBe('inner error occurred(I/O error: Read-only file system)')
    expect(store.authTokenFull).toBe('old-key-abcdefgh')
    expect(store.authTokenMasked).toBe('old-...efgh')
  })

  it('clears the key by saving an empty record, which the next start reads as no key', async () => {
    storeKey(KEY)
    const { store } = await freshStore()
    await store.init()
    await store.clearAuthToken()

    expect(vaultRecords.get('tesk-api-key')).toEqual([])
    expect(double.callsOf('secure-store|save')).toHaveLength(1)
    expect(store.authTokenFull).toBe('')
    expect(store.hasAuthToken).toBe(false)
    expect(logLines()).toEqual(['3 API key cleared'])

    setActivePinia(createPinia())
    const next = await freshStore()
    await next.store.init()
    expect(next.store.hasAuthToken).toBe(false)
  })

  it('logs a failed clear at error level and keeps the key', async () => {
    storeKey(KEY)
    const { store } = await freshStore()
    await store.init()
    double.on('secure-store|save-record', () => {
      throw 'acquiring lock failed'
    })
    await expect(store.clearAuthToken()).resolves.toBeUndefined()
    expect(store.authTokenFull).toBe(KEY)
    expect(logLines()).toEqual(['5 Error deleting tesk-api-key'])
  })

  it('never writes the key into a log record', async () => {
    const { store } = await freshStore()
    await store.init()
    await store.setAuthToken(KEY)
    await store.clearAuthToken()
    expect(JSON.stringify(double.callsOf('log|write'))).not.toContain(KEY)
  })
})

describe('updateHostFromDeepLink', () => {
  let questions: { message: string; title?: string; kind?: string; buttons?: unknown }[]
  let answer: string

  beforeEach(() => {
    questions = []
    answer = 'Yes'
    for (const command of ['window|un-minimise', 'window|show', 'window|set-focus']) double.on(command, () => null)
    double.on('dialog|message', (args) => {
      questions.push(args as (typeof questions)[number])
      return answer
    })
  })

  // A host that is neither the current one nor one of the platform's own is asked about first.
  it.each<[string, 'live' | 'staging' | 'custom', string, string, 'live' | 'staging' | 'custom', string, boolean, boolean]>([
    ['empty host', 'live', '', '', 'live', '', false, false],
    ['current host', 'live', '', 'app.tesk.example', 'live', '', false, false],
    ['current custom host', 'custom', 'localhost:3000', 'localhost:3000', 'custom', 'localhost:3000', false, false],
    ['production from custom', 'custom', 'localhost:3000', 'app.tesk.example', 'live', 'localhost:3000', true, false],
    ['staging', 'live', '', 'staging.tesk.example', 'staging', '', true, false],
    ['local host', 'live', '', 'localhost:3000', 'custom', 'localhost:3000', true, true],
    ['platform host with scheme', 'live', '', 'https://app.tesk.example', 'custom', 'https://app.tesk.example', true, true],
    ['other platform host', 'staging', 'x', 'dev.tesk.example', 'custom', 'dev.tesk.example', true, true],
  ])('%s', async (_label, mode, custom, host, nextMode, nextCustom, logged, asked) => {
    const { store } = await freshStore()
    store.serverMode = mode
    store.customApiHost = custom
    await settle()

    expect(await store.updateHostFromDeepLink(host)).toBe(true)

    expect(store.serverMode).toBe(nextMode)
    expect(store.customApiHost).toBe(nextCustom)
    expect(logLines()).toEqual(logged ? [`3 API host updated from deep link: ${host}`] : [])
    expect(questions).toEqual(asked ? [{
      message: `A link asks to use the server ${host}. Your API key will be sent to ${host} with every request. Use this server?`,
      title: 'Confirm server',
      kind: 'warning',
      buttons: 'YesNo',
      declineByDefault: true,
    }] : [])
  })

  it('changes, saves and logs nothing when the user declines the new host', async () => {
    answer = 'No'
    const { store } = await freshStore()
    await store.init()
    await settle()
    writes = []
    const logsBefore = logLines().length

    expect(await store.updateHostFromDeepLink('10.0.0.5:8080')).toBe(false)
    await settle()
    expect([store.serverMode, store.customApiHost, writes, logLines().length]).toEqual(['live', '', [], logsBefore])
    expect(questions).toHaveLength(1)
  })

  it.each([
    ['evil.com', 'Host not allowed: evil.com'],
    ['https://evil.com', 'Host not allowed: evil.com'],
    ['app.tesk.example:8443', 'Host not allowed: app.tesk.example:8443'],
  ])('refuses %j and changes, saves and logs nothing', async (host, text) => {
    const { store } = await freshStore()
    await store.init()
    await settle()
    writes = []
    const logsBefore = logLines().length

    await expect(store.updateHostFromDeepLink(host)).rejects.toMatchObject({
      code: 'NETWORK_ERROR',
      userMessage: text,
    })
    await settle()
    expect(store.serverMode).toBe('live')
    expect(store.customApiHost).toBe('')
    expect(writes).toEqual([])
    expect(logLines()).toHaveLength(logsBefore)
  })

  it('after init saves the adopted host and logs the mode change with it', async () => {
    const { store } = await freshStore()
    await store.init()
    await settle()
    writes = []
    await store.updateHostFromDeepLink('10.0.0.5:8080')
    await settle()
    expect(writes).toEqual(
      expect.arrayContaining([
        ['customApiHost', '10.0.0.5:8080'],
        ['serverMode', 'custom'],
      ]),
    )
    expect(logLines()).toEqual([
      '3 API host updated from deep link: 10.0.0.5:8080',
      '3 Server mode changed to custom (10.0.0.5:8080)',
    ])
  })
})

describe('commitCustomApiHost', () => {
  it('logs the custom host and writes nothing', async () => {
    const { store } = await freshStore()
    store.customApiHost = 'localhost:5173'
    await settle()
    writes = []
    await store.commitCustomApiHost()
    expect(logLines()).toEqual(['3 Custom API host set to localhost:5173'])
    expect(writes).toEqual([])
  })
})
