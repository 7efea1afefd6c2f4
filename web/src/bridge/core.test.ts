import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive, ref } from 'vue'
import { Channel, invoke } from './core'
import { listen } from './event'
import { readFile, watch, writeFile, type WatchEvent } from './file'
import { Store } from './store'
import { installBridgeDouble, type BridgeDouble } from './testing'

let double: BridgeDouble

beforeEach(() => {
  double = installBridgeDouble()
})

afterEach(() => {
  double.uninstall()
  vi.restoreAllMocks()
})

describe('invoke', () => {
  it('settles with the result and leaves no callback registered', async () => {
    double.on('app|name', () => 'TESK Helper')
    await expect(invoke('app|name')).resolves.toBe('TESK Helper')
    expect(double.registeredCallbacks()).toEqual([])
  })

  it('rejects with the command error text unchanged and frees both callbacks', async () => {
    double.on('file|exists', () => Promise.reject('forbidden path: /etc/passwd'))
    await expect(invoke('file|exists', { path: '/etc/passwd' })).rejects.toBe(
      'forbidden path: /etc/passwd',
    )
    expect(double.registeredCallbacks()).toEqual([])
  })

  it('drops a late answer for a settled call with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    let resultId = 0
    const transform = double.bridge.transformCallback.bind(double.bridge)
    vi.spyOn(double.bridge, 'transformCallback').mockImplementation((fn, once) => {
      const id = transform(fn, once)
      resultId ||= id
      return id
    })
    double.on('app|version', () => '2.0.0')
    await invoke('app|version')
    double.bridge.runCallback(resultId, 'again')
    expect(warn).toHaveBeenCalledOnce()
  })

  it('sends plain data: undefined members left out, channels as marker text at any depth', async () => {
    double.on('x|y', () => null)
    const channel = new Channel()
    await invoke('x|y', { a: 1, b: undefined, c: channel, nested: { d: channel, e: undefined }, list: [channel] })
    expect(double.calls[0].args).toEqual({
      a: 1,
      c: `__CHANNEL__:${channel.id}`,
      nested: { d: `__CHANNEL__:${channel.id}` },
      list: [`__CHANNEL__:${channel.id}`],
    })
  })

  it('sends reactive values as the plain data they hold', async () => {
    double.on('store|set', () => null)
    const settings = reactive({ host: 'h', folders: ref(['/a', '/b']), nested: { size: 25 } })
    await invoke('store|set', { rid: 1, key: 'k', value: settings })
    expect(double.calls[0].args).toEqual({
      rid: 1,
      key: 'k',
      value: { host: 'h', folders: ['/a', '/b'], nested: { size: 25 } },
    })
  })

  it('fails a call whose argument cannot be sent and frees its callbacks', async () => {
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    await expect(invoke('x|y', { cyclic })).rejects.toThrow(TypeError)
    expect(double.registeredCallbacks()).toEqual([])
  })

  it('rejects in the double what the real bridge cannot clone, freeing both callbacks', async () => {
    double.on('x|y', () => null)
    await expect(double.bridge.invoke('x|y', { value: reactive({ a: 1 }) })).rejects.toMatch(/clone/i)
    expect(double.registeredCallbacks()).toEqual([])
    await expect(double.bridge.invoke('x|y', { a: 1 })).resolves.toBeNull()
  })
})

describe('Channel', () => {
  type Packet = { index: number; message: string } | { index: number; end: true }
  const m = (index: number): Packet => ({ index, message: `m${index}` })
  const end = (index: number): Packet => ({ index, end: true })

  it.each<[string, Packet[], string[], boolean]>([
    ['in order, then end', [m(0), m(1), end(2)], ['m0', 'm1'], true],
    ['out of order waits for the gap', [m(1), m(2), m(0)], ['m0', 'm1', 'm2'], false],
    ['a gap holds back later messages', [m(0), m(2)], ['m0'], false],
    ['early end waits for the missing message', [m(1), end(2), m(0)], ['m0', 'm1'], true],
    ['end before the last message keeps listening', [end(1)], [], false],
    ['empty stream', [end(0)], [], true],
    ['a repeated index is ignored', [m(0), m(0), m(1)], ['m0', 'm1'], false],
  ])('%s', (_name, packets, delivered, unregistered) => {
    const received: string[] = []
    const channel = new Channel<string>((message) => received.push(message))
    for (const packet of packets) double.bridge.runCallback(channel.id, packet)
    expect(received).toEqual(delivered)
    expect(double.registeredCallbacks().includes(channel.id)).toBe(!unregistered)
  })

  it('keeps delivering after a handler throws, and reports each failure', () => {
    const report = vi.spyOn(console, 'error').mockImplementation(() => {})
    const received: string[] = []
    const channel = new Channel<string>((message) => {
      received.push(message)
      if (message !== 'm2') throw new Error(`cannot handle ${message}`)
    })
    for (const packet of [m(1), m(2), m(0), m(3), end(4)]) double.bridge.runCallback(channel.id, packet)
    expect(received).toEqual(['m0', 'm1', 'm2', 'm3'])
    expect(report).toHaveBeenCalledTimes(3)
    expect(double.registeredCallbacks().includes(channel.id)).toBe(false)
  })
})

describe('listen', () => {
  it('delivers each event with its name, subscription id and payload', async () => {
    const seen: unknown[] = []
    const eventId = await listen<string[]>('deep-link://new-url', (event) => seen.push(event))
    expect(double.callsOf('event|listen')[0].args).toMatchObject({
      event: 'deep-link://new-url',
      target: { kind: 'Any' },
    })
    double.emit('deep-link://new-url', ['rariravivo://open?id=1&host=h'])
    double.emit('log://log', { level: 3, message: 'other' })
    expect(seen).toEqual([
      { event: 'deep-link://new-url', id: eventId, payload: ['rariravivo://open?id=1&host=h'] },
    ])
  })

  it('frees its callback when the subscription is refused', async () => {
    double.on('event|listen', () => {
      throw 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.'
    })
    await expect(listen('bad name', () => {})).rejects.toMatch(/^Event name/)
    expect(double.registeredCallbacks()).toEqual([])
  })
})

describe('file service wrappers', () => {
  it('sends write-file as raw bytes with the encoded path and options headers', async () => {
    double.on('file|write-file', () => null)
    const bytes = new Uint8Array([1, 2, 3])
    await writeFile('/home/u/Documents/TESK Helper/a&b.docx', bytes)
    expect(double.calls[0].args).toEqual(bytes)
    expect(double.calls[0].options).toEqual({
      headers: { path: '%2Fhome%2Fu%2FDocuments%2FTESK%20Helper%2Fa%26b.docx', options: '{}' },
    })
  })

  it('reads a file as bytes from the raw result', async () => {
    double.on('file|read-file', () => new Uint8Array([7, 8]).buffer)
    expect(Array.from(await readFile('/d/f'))).toEqual([7, 8])
  })

  it('watches through a channel and stops by closing the watch resource', async () => {
    double.on('file|watch', () => 42)
    double.on('resource|close', () => null)
    const events: WatchEvent[] = []
    const unwatch = await watch('/docs/Editing', (event) => events.push(event), { delayMs: 500 })

    const args = double.calls[0].args as { paths: string[]; options: object; onEvent: string }
    expect(args.paths).toEqual(['/docs/Editing'])
    expect(args.options).toEqual({ recursive: false, delayMs: 500 })
    const channelId = Number(args.onEvent.replace('__CHANNEL__:', ''))
    double.bridge.runCallback(channelId, { index: 0, message: { type: {}, paths: ['/docs/Editing/a'] } })
    expect(events.map((event) => event.paths)).toEqual([['/docs/Editing/a']])

    await unwatch()
    expect(double.callsOf('resource|close')[0].args).toEqual({ rid: 42 })
    expect(double.registeredCallbacks()).toEqual([])
  })

  it('frees the channel when the watch cannot start', async () => {
    double.on('file|watch', () => Promise.reject('forbidden path: /tmp'))
    await expect(watch('/tmp', () => {})).rejects.toBe('forbidden path: /tmp')
    expect(double.registeredCallbacks()).toEqual([])
  })
})

describe('Store', () => {
  it.each([
    ['a present key answers its value', [0, true], 0],
    ['a present null answers null', [null, true], null],
    ['an absent key answers undefined', [null, false], undefined],
  ])('%s', async (_name, answer, expected) => {
    double.on('store|load', () => 3)
    double.on('store|get', () => answer)
    const store = await Store.load('settings.json')
    expect(await store.get('logPanelSize')).toBe(expected)
    expect(double.callsOf('store|get')[0].args).toEqual({ rid: 3, key: 'logPanelSize' })
  })
})
