import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, serveStoreEntries, type BridgeDouble } from '../bridge/testing'
import type { EditRequest } from '../stores/fileTypes'

const LINK_A = 'rariravivo://open?id=A&host=h'
const LINK_B = 'rariravivo://open?id=B&host=h'
const LINK_C = 'rariravivo://open?id=C&host=h'

let double: BridgeDouble
// The shell's links that no event listener took, waiting for the page's read.
let waiting: string[]
// settings.json as the shell keeps it, across the "processes" of a test.
let settings: Map<string, unknown>

// The intake keeps its listener for the page's life, so each test loads the module afresh.
async function freshIntake() {
  vi.resetModules()
  return import('./deepLinkIntake')
}

async function settle() {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0))
}

function deferred() {
  let resolve!: () => void
  let reject!: (error: unknown) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** The shell's side as the page sees it: commands in call order, log lines, and requests handled. */
function journal(): string[] {
  return double.calls
    .filter((call) => call.cmd !== 'event|listen' || (call.args as { event: string }).event === 'deep-link://new-url')
    .filter((call) => !call.cmd.startsWith('store|'))
    .map((call) => {
      if (call.cmd === 'log|write') {
        const { level, message } = call.args as { level: number; message: string }
        return `${level === 3 ? 'info' : level === 4 ? 'warn' : level} ${message}`
      }
      return call.cmd
    })
}

/** A launch with a link, as the shell takes it: an event when the page listens, else it waits for the read. */
function forward(url: string) {
  if (!double.emit('deep-link://new-url', [url])) waiting.push(url)
}

function recordingHandler(handled: string[], waitFor?: Map<string, Promise<void>>) {
  return async (request: EditRequest) => {
    handled.push(request.id)
    double.calls.push({ cmd: `request ${request.id}`, args: {} })
    await waitFor?.get(request.id)
  }
}

beforeEach(() => {
  double = installBridgeDouble()
  waiting = []
  settings = new Map()
  double.on('store|load', () => 1)
  serveStoreEntries(double, settings)
  double.on('store|save', () => null)
  double.on('log|write', () => null)
  double.on('window|show', () => null)
  double.on('window|set-focus', () => null)
  double.on('deep-link|get-current', () => (waiting.length > 0 ? waiting.splice(0) : null))
})
afterEach(() => double.uninstall())

describe('parseDeepLink', () => {
  it.each<[string, string, EditRequest | null]>([
    ['only id and host', 'rariravivo://open?id=42&host=h',
      { host: 'h', coll: 'company', ref: '42', id: '42', mode: 'attachment' }],
    ['every field', 'rariravivo://open?host=https://t.example&coll=jobs&ref=J-1&id=9&mode=report&address=Main%20St',
      { host: 'https://t.example', coll: 'jobs', ref: 'J-1', id: '9', mode: 'report', address: 'Main St' }],
    ['empty values count as missing', 'rariravivo://open?id=5&host=h&coll=&ref=&mode=&address=',
      { host: 'h', coll: 'company', ref: '5', id: '5', mode: 'attachment' }],
    ['"+" and %20 are blanks', 'rariravivo://open?id=5&host=h&address=Main+St%205',
      { host: 'h', coll: 'company', ref: '5', id: '5', mode: 'attachment', address: 'Main St 5' }],
    ['the first of a repeated key counts', 'rariravivo://open?id=1&id=2&host=h',
      { host: 'h', coll: 'company', ref: '1', id: '1', mode: 'attachment' }],
    ['an unknown collection and two dots inside a reference', 'rariravivo://open?id=1&host=h&coll=widgets&ref=a..b',
      { host: 'h', coll: 'widgets', ref: 'a..b', id: '1', mode: 'attachment' }],
    ['no id', 'rariravivo://open?host=h', null],
    ['an empty host', 'rariravivo://open?id=1&host=', null],
    ['not a URL', 'not a url', null],
    ['a reference that climbs', 'rariravivo://open?id=1&host=h&ref=../x', null],
    ['a collection of two dots', 'rariravivo://open?id=1&host=h&coll=..', null],
    ['a reference of one dot', 'rariravivo://open?id=1&host=h&ref=.', null],
    ['an id with an escaped slash', 'rariravivo://open?id=a%2Fb&host=h', null],
    ['a reference with a backslash', 'rariravivo://open?id=1&host=h&ref=a%5Cb', null],
    ['an id that is a folder climb only through its default reference', 'rariravivo://open?id=..&host=h&ref=r', null],
  ])('%s', async (_name, url, expected) => {
    const { parseDeepLink } = await freshIntake()
    const request = parseDeepLink(url)
    expect(request).toEqual(expected)
    if (request) expect(Object.keys(request)).toEqual(Object.keys(expected!))
  })
})

describe('hasColdStartDeepLink', () => {
  it.each<[string, string[] | null, boolean]>([
    ['nothing waits', null, false],
    ['an empty list', [], false],
    ['a link waits', [LINK_A], true],
  ])('%s', async (_name, answer, expected) => {
    double.on('deep-link|get-current', () => answer)
    const { hasColdStartDeepLink } = await freshIntake()
    await expect(hasColdStartDeepLink()).resolves.toBe(expected)
  })
})

describe('startDeepLinkListener', () => {
  it('without a start-up link only subscribes, before it reads the waiting links', async () => {
    const { startDeepLinkListener } = await freshIntake()
    const handled: string[] = []
    await startDeepLinkListener(recordingHandler(handled))
    expect(journal()).toEqual(['event|listen', 'deep-link|get-current'])
    expect(handled).toEqual([])
  })

  it('handles the start-up link to its end before it returns', async () => {
    forward(LINK_A)
    const { startDeepLinkListener } = await freshIntake()
    const download = deferred()
    const handled: string[] = []
    let returned = false
    const started = startDeepLinkListener(recordingHandler(handled, new Map([['A', download.promise]])))
    void started.then(() => (returned = true))
    await settle()
    expect(returned).toBe(false)
    download.resolve()
    await started
    expect(journal()).toEqual([
      'event|listen', 'deep-link|get-current', 'window|show', 'window|set-focus', `info Deep link received: ${LINK_A}`,
      'request A',
    ])
  })

  it('handles a link that arrives during the start-up request after it, once', async () => {
    forward(LINK_A)
    const { startDeepLinkListener } = await freshIntake()
    const download = deferred()
    const handled: string[] = []
    const started = startDeepLinkListener(recordingHandler(handled, new Map([['A', download.promise]])))
    await settle()
    double.emit('deep-link://new-url', [LINK_B])
    await settle()
    expect(handled).toEqual(['A'])
    download.resolve()
    await started
    await settle()
    expect(handled).toEqual(['A', 'B'])
  })

  it('has announced every link that queued during the start-up link when it returns, before their turn', async () => {
    forward(LINK_A)
    const { startDeepLinkListener } = await freshIntake()
    const download = deferred()
    const handled: string[] = []
    const announced: string[] = []
    const started = startDeepLinkListener(recordingHandler(handled, new Map([['A', download.promise]])), (request) =>
      announced.push(request.id),
    )
    await settle()
    double.emit('deep-link://new-url', [LINK_B, 'rariravivo://open?id=X', LINK_C])
    await settle()
    download.resolve()
    await started
    expect([announced, handled]).toEqual([['A', 'B', 'C'], ['A']])
    // The queued links go on after the listener returned; they end before the shell double goes.
    await vi.waitFor(() => expect(journal()).toContain('warn Could not parse deep link: rariravivo://open?id=X'))
    await vi.waitFor(() => expect(handled).toEqual(['A', 'B', 'C']))
  })

  it('handles links forwarded between the two readings of the start-up links, in order, after them', async () => {
    forward(LINK_A)
    const { hasColdStartDeepLink, startDeepLinkListener } = await freshIntake()
    await expect(hasColdStartDeepLink()).resolves.toBe(true)
    forward(LINK_B)
    forward(LINK_C)
    const handled: string[] = []
    await startDeepLinkListener(recordingHandler(handled))
    await settle()
    expect(handled).toEqual(['A', 'B', 'C'])
    expect(double.callsOf('deep-link|get-current')).toHaveLength(1)
  })

  // Links kept before the listener, and links that come as events before the read's answer.
  it.each<[string, string[], string[]]>([
    ['two kept, none as an event', ['1', '2'], []],
    ['ten kept, none as an event', ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10'], []],
    ['one kept, one as an event before the read answers', ['1'], ['2']],
    ['three kept, two as events before the read answers', ['1', '2', '3'], ['4', '5']],
  ])('handles every link once, in order: %s', async (_name, kept, asEvents) => {
    const url = (id: string) => `rariravivo://open?id=${id}&host=h`
    for (const id of kept) forward(url(id))
    const read = double.handlerOf('deep-link|get-current')!
    double.on('deep-link|get-current', (args) => {
      for (const id of asEvents) forward(url(id))
      return read(args)
    })
    const { startDeepLinkListener } = await freshIntake()
    const handled: string[] = []
    const announced: string[] = []
    await startDeepLinkListener(recordingHandler(handled), (request) => announced.push(request.id))
    // The start-up clean-up follows the listener: by then every link is known to this run.
    expect(announced).toEqual([...kept, ...asEvents])
    await vi.waitFor(() => expect(handled).toEqual([...kept, ...asEvents]))
    await settle()
    expect(handled).toEqual([...kept, ...asEvents])
    expect(waiting).toEqual([])
  })

  it('starts each later link at once, without waiting for an earlier one', async () => {
    const { startDeepLinkListener } = await freshIntake()
    const first = deferred()
    const handled: string[] = []
    await startDeepLinkListener(recordingHandler(handled, new Map([['A', first.promise]])))
    double.emit('deep-link://new-url', [LINK_A])
    double.emit('deep-link://new-url', [LINK_B])
    await settle()
    expect(handled).toEqual(['A', 'B'])
    first.resolve()
  })

  it('raises the window for a link it cannot parse, warns and starts no request', async () => {
    const { startDeepLinkListener } = await freshIntake()
    const handled: string[] = []
    await startDeepLinkListener(recordingHandler(handled))
    double.calls.length = 0
    double.emit('deep-link://new-url', ['rariravivo://open?host=h'])
    await settle()
    expect(journal()).toEqual([
      'window|show', 'window|set-focus', 'info Deep link received: rariravivo://open?host=h',
      'warn Could not parse deep link: rariravivo://open?host=h',
    ])
    expect(handled).toEqual([])
  })

  it('passes a failed start-up request on, and still handles the links that follow', async () => {
    forward(LINK_A)
    forward(LINK_C)
    const { startDeepLinkListener } = await freshIntake()
    const handled: string[] = []
    const failing = async (request: EditRequest) => {
      handled.push(request.id)
      if (request.id === 'A') throw new Error('failed to create directory')
    }
    await expect(startDeepLinkListener(failing)).rejects.toThrow('failed to create directory')
    expect(handled).toEqual(['A', 'C'])
    double.emit('deep-link://new-url', [LINK_B])
    await settle()
    expect(handled).toEqual(['A', 'C', 'B'])
  })
})

describe('handOverWaitingLinks', () => {
  it('leaves the waiting links and later ones to the next process, which handles them first and once', async () => {
    const before = await freshIntake()
    await expect(before.hasColdStartDeepLink()).resolves.toBe(false)
    double.emit('deep-link://new-url', [LINK_A])
    await before.handOverWaitingLinks()
    double.emit('deep-link://new-url', [LINK_B])
    await settle()
    expect(settings.get('handedOverLinks')).toEqual([LINK_A, LINK_B])

    // The restarted program (a fresh page, whose shell keeps the link it was started with).
    waiting.push(LINK_C)
    const after = await freshIntake()
    await expect(after.hasColdStartDeepLink()).resolves.toBe(true)
    const handled: string[] = []
    await after.startDeepLinkListener(recordingHandler(handled))
    expect(handled).toEqual(['A', 'B', 'C'])

    const next = await freshIntake()
    await expect(next.hasColdStartDeepLink()).resolves.toBe(false)
  })
})
