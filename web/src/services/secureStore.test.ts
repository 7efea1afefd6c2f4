import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'

// The module caches what it opened for the page's life, so every test loads it afresh.
async function loadModule() {
  vi.resetModules()
  return import('./secureStore')
}

const APP_DATA = '/home/u/.local/share/com.example.teskhelper'
const SNAPSHOT = `${APP_DATA}/vault.hold`
let double: BridgeDouble
let records: Map<string, number[]>

function commands(): string[] {
  return double.calls.map((call) => call.cmd)
}

beforeEach(() => {
  double = installBridgeDouble()
  records = new Map()
  double.on('path|resolve-directory', (args) => {
    expect(args).toEqual({ directory: 14 })
    return APP_DATA
  })
  double.on('secure-store|initialize', () => null)
  double.on('secure-store|load-client', () => {
    throw 'error loading client data; no data present'
  })
  double.on('secure-store|create-client', () => null)
  double.on('secure-store|get-record', (args) => records.get((args as { key: string }).key) ?? null)
  double.on('secure-store|save-record', (args) => {
    const { key, value } = args as { key: string; value: number[] }
    records.set(key, value)
    return null
  })
  double.on('secure-store|save', () => null)
})

afterEach(() => double.uninstall())

describe('openSecureStore', () => {
  it('on a first start initializes, falls back to create-client and reads no key', async () => {
    const { openSecureStore, API_KEY_RECORD_KEY } = await loadModule()
    const { VAULT_PASSWORD } = await import('./buildSettings')

    const vault = await openSecureStore()
    expect(await vault.getRecord(API_KEY_RECORD_KEY)).toBe('')

    expect(commands()).toEqual([
      'path|resolve-directory',
      'secure-store|initialize',
      'secure-store|load-client',
      'secure-store|create-client',
      'secure-store|get-record',
    ])
    expect(double.callsOf('secure-store|initialize')[0].args).toEqual({ snapshotPath: SNAPSHOT, password: VAULT_PASSWORD })
    expect(double.callsOf('secure-store|create-client')[0].args).toEqual({ snapshotPath: SNAPSHOT, client: 'tesk-helper' })
    expect(double.callsOf('secure-store|get-record')[0].args).toEqual({
      snapshotPath: SNAPSHOT,
      client: 'tesk-helper',
      key: 'tesk-api-key',
    })
  })

  it('uses an existing client and sends nothing on a second call', async () => {
    double.on('secure-store|load-client', () => null)
    const { openSecureStore } = await loadModule()
    await openSecureStore()
    const sent = double.calls.length
    await openSecureStore()
    expect(double.calls.length).toBe(sent)
    expect(commands()).not.toContain('secure-store|create-client')
  })

  it('caches nothing after a failed initialize and tries again next time', async () => {
    double.on('secure-store|initialize', () => {
      throw 'inner error occurred(invalid file BadFileKey)'
    })
    const { openSecureStore } = await loadModule()
    await expect(openSecureStore()).rejects.toBe('inner error occurred(invalid file BadFileKey)')
    expect(commands()).not.toContain('secure-store|load-client')

    double.on('secure-store|initialize', () => null)
    await openSecureStore()
    expect(double.callsOf('secure-store|initialize')).toHaveLength(2)
  })

  it('keeps the open snapshot when both client commands fail and retries only the client', async () => {
    double.on('secure-store|create-client', () => {
      throw 'acquiring lock failed'
    })
    const { openSecureStore } = await loadModule()
    await expect(openSecureStore()).rejects.toBe('acquiring lock failed')

    double.on('secure-store|create-client', () => null)
    await openSecureStore()
    expect(double.callsOf('secure-store|initialize')).toHaveLength(1)
    expect(double.callsOf('secure-store|load-client')).toHaveLength(2)
    expect(double.callsOf('secure-store|create-client')).toHaveLength(2)
  })
})

describe('records', () => {
  it.each([
    ['ASCII', 'abcd-1234'],
    ['non-ASCII', 'clé-€-🔑'],
    ['empty', ''],
  ])('round-trips a %s text as its UTF-8 bytes', async (_label, text) => {
    const { openSecureStore } = await loadModule()
    const vault = await openSecureStore()
    await vault.setRecord('tesk-api-key', text)
    expect(records.get('tesk-api-key')).toEqual(Array.from(new TextEncoder().encode(text)))
    expect(await vault.getRecord('tesk-api-key')).toBe(text)
    expect(commands()).not.toContain('secure-store|save')
  })

  it('decodes bytes that are not UTF-8 with the replacement character', async () => {
    records.set('tesk-api-key', [0x61, 0xff, 0x62])
    const { openSecureStore } = await loadModule()
    expect(await (await openSecureStore()).getRecord('tesk-api-key')).toBe('a\uFFFDb')
  })

  it('writes the snapshot only through save', async () => {
    const { openSecureStore } = await loadModule()
    await (await openSecureStore()).save()
    expect(double.callsOf('secure-store|save').map((call) => call.args)).toEqual([{ snapshotPath: SNAPSHOT }])
  })

  it('passes record failures on unchanged', async () => {
    double.on('secure-store|save', () => {
      throw 'inner error occurred(I/O error: No space left on device)'
    })
    const { openSecureStore } = await loadModule()
    await expect((await openSecureStore()).save()).rejects.toBe(
      'inner error occurred(I/O error: No space left on device)',
    )
  })
})
