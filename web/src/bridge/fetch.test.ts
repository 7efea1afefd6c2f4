import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  FIRST_BUFFER_LIMIT,
  RAW_BODY_THRESHOLD,
  REQUEST_CANCELLED,
  fetch,
  notEnoughMemoryMessage,
  responseBytes,
} from './fetch'
import { BULK_ANSWER_THRESHOLD, installBridgeDouble, type BridgeDouble } from './testing'

let double: BridgeDouble

const REQUEST_RID = 11
const RESPONSE_RID = 12

function head(status: number, statusText = 'OK') {
  return {
    status,
    statusText,
    url: 'https://app.example.test/final',
    headers: [
      ['content-type', 'text/plain'],
      ['x-tag', 'a'],
      ['x-tag', 'b'],
    ],
    rid: RESPONSE_RID,
  }
}

// Body chunks as the service sends them: the piece followed by 0, then the single byte 1.
function serveBody(pieces: string[]) {
  const chunks = pieces.map((piece) => [...new TextEncoder().encode(piece), 0])
  chunks.push([1])
  double.on('fetch|read-body', () => new Uint8Array(chunks.shift() ?? [1]).buffer)
}

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

beforeEach(() => {
  double = installBridgeDouble()
  double.on('fetch|fetch', () => REQUEST_RID)
  double.on('fetch|cancel', () => null)
  double.on('fetch|cancel-body', () => null)
})

afterEach(() => double.uninstall())

describe('request', () => {
  it('sends method, normalised URL, given headers and the body bytes', async () => {
    double.on('fetch|send', () => head(204, 'No Content'))
    await fetch('https://app.example.test/api/a b', {
      method: 'PUT',
      headers: { Authorization: 'Bearer k' },
      body: 'hi',
      maxRedirections: 0,
    })
    const { clientConfig } = double.callsOf('fetch|fetch')[0].args as { clientConfig: Record<string, unknown> }
    expect(clientConfig.method).toBe('PUT')
    expect(clientConfig.url).toBe('https://app.example.test/api/a%20b')
    expect(clientConfig.data).toEqual([104, 105])
    expect(clientConfig.maxRedirections).toBe(0)
    const headers = clientConfig.headers as [string, string][]
    expect(headers[0]).toEqual(['Authorization', 'Bearer k'])
    // The content type that the request object derives from the body is added.
    expect(headers.find(([name]) => name.toLowerCase() === 'content-type')?.[1]).toMatch(/^text\/plain/)
    expect(double.callsOf('fetch|send')[0].args).toEqual({ rid: REQUEST_RID })
  })

  it('sends no body bytes for a request without a body', async () => {
    double.on('fetch|send', () => head(204, 'No Content'))
    await fetch('https://app.example.test/x', { method: 'PUT' })
    const { clientConfig } = double.callsOf('fetch|fetch')[0].args as { clientConfig: { data: unknown } }
    expect(clientConfig.data).toBeNull()
  })

  it.each([
    ['just below 1 MiB goes as a list of numbers', RAW_BODY_THRESHOLD - 1, 'list'],
    ['from 1 MiB goes as raw bytes', RAW_BODY_THRESHOLD, 'raw'],
  ])('a body %s', async (_name, size, form) => {
    double.on('fetch|send', () => head(204, 'No Content'))
    const body = new Uint8Array(size).map((_, i) => i % 251)
    await fetch('https://app.example.test/up', { method: 'PUT', headers: { 'x-a': 'é' }, body })
    const { args, options } = double.callsOf('fetch|fetch')[0]
    // Compared as whole buffers: matching a million elements one by one is slow.
    const same = (sent: ArrayLike<number>) => Buffer.from(Uint8Array.from(sent)).equals(Buffer.from(body))
    if (form === 'list') {
      expect(same((args as { clientConfig: { data: number[] } }).clientConfig.data)).toBe(true)
      return
    }
    expect(args).toBeInstanceOf(Uint8Array)
    expect(same(args as Uint8Array)).toBe(true)
    const config = JSON.parse(decodeURIComponent(options?.headers?.clientConfig ?? ''))
    expect(config).toMatchObject({ method: 'PUT', url: 'https://app.example.test/up', data: null })
    expect(config.headers[0]).toEqual(['x-a', 'é'])
  }, 30_000) // a megabyte through the double's cloning takes a while on a busy machine

  it('passes a send failure on as the service text', async () => {
    double.on('fetch|send', () => Promise.reject('error sending request'))
    await expect(fetch('https://app.example.test/x')).rejects.toBe('error sending request')
  })
})

describe('response', () => {
  it('carries the head and streams the body without the chunk markers', async () => {
    double.on('fetch|send', () => head(200))
    serveBody(['Hello, ', '', 'world'])
    const response = await fetch('https://app.example.test/x')
    expect(response.status).toBe(200)
    expect(response.statusText).toBe('OK')
    expect(response.url).toBe('https://app.example.test/final')
    expect(response.headers.get('x-tag')).toBe('a, b')
    expect(await response.text()).toBe('Hello, world')
    expect(double.callsOf('fetch|read-body').every((call) => (call.args as { rid: number }).rid === RESPONSE_RID)).toBe(true)
  })

  it('returns an error status as a response, not a failure', async () => {
    double.on('fetch|send', () => head(404, 'Not Found'))
    serveBody(['missing'])
    const response = await fetch('https://app.example.test/x')
    expect([response.status, response.ok, await response.text()]).toEqual([404, false, 'missing'])
  })

  it.each([101, 103, 204, 205, 304])('reads no body for status %i', async (status) => {
    double.on('fetch|send', () => head(status, ''))
    const response = await fetch('https://app.example.test/x')
    expect(response.status).toBe(status)
    expect(response.body).toBeNull()
    expect(double.callsOf('fetch|read-body')).toEqual([])
  })

  it('errors the body and cancels it when a read fails', async () => {
    double.on('fetch|send', () => head(200))
    double.on('fetch|read-body', () => Promise.reject('connection reset'))
    const response = await fetch('https://app.example.test/x')
    await expect(response.body!.getReader().read()).rejects.toBe('connection reset')
    expect(double.callsOf('fetch|cancel-body')[0].args).toEqual({ rid: RESPONSE_RID })
  })
})

describe('whole body', () => {
  const LARGE = BULK_ANSWER_THRESHOLD
  // Pieces as the service sends them, each followed by 0, then the end marker.
  function serveSizes(sizes: number[]): Uint8Array {
    const body = new Uint8Array(sizes.reduce((a, b) => a + b, 0)).map((_, i) => (i * 7) % 256)
    let at = 0
    const chunks = sizes.map((size) => {
      const chunk = new Uint8Array(size + 1)
      chunk.set(body.subarray(at, (at += size)))
      return chunk.buffer
    })
    double.on('fetch|read-body', () => chunks.shift() ?? new Uint8Array([1]).buffer)
    return body
  }

  it.each([
    ['its Content-Length', (total: number) => String(total)],
    ['no Content-Length', () => null],
    ['a Content-Length too short', (total: number) => String(total - LARGE)],
    ['a Content-Length beyond what the page can have', () => '99999999999999'],
  ])('reads a body with %s into one buffer', async (_name, length) => {
    const sizes = [LARGE, 10, 2 * LARGE, LARGE + 3]
    const total = sizes.reduce((a, b) => a + b, 0)
    const declared = length(total)
    double.on('fetch|send', () => ({ ...head(200), headers: declared === null ? [] : [['content-length', declared]] }))
    const body = serveSizes(sizes)
    const bytes = await responseBytes(await fetch('https://app.example.test/x'))
    expect(Buffer.from(bytes).equals(Buffer.from(body))).toBe(true)
    expect(double.callsOf('fetch|read-body')[0].into!.byteLength).toBeGreaterThan(LARGE)
    if (declared !== String(total)) return
    // Each large piece went straight to its place in the one buffer the body is answered in.
    const offered = double.callsOf('fetch|read-body').map((call) => call.into)
    expect(offered.every((into) => into?.buffer === bytes.buffer)).toBe(true)
    expect(offered.map((into) => into!.byteOffset)).toEqual([0, LARGE, LARGE + 10, 3 * LARGE + 10, total])
  })

  const MIB = 1024 * 1024
  const GIB = 1024 * MIB

  // A large body served in pieces of `pieceSize`, quickly enough for tens of megabytes.
  function serveLargeBody(size: number, pieceSize: number): Uint8Array {
    // Blocks of 4 KiB in a pattern that does not repeat within a piece, so a piece out of place shows.
    const body = new Uint8Array(size)
    for (let at = 0, block = 0; at < size; at += 4096, block++) body.subarray(at, at + 4096).fill((block * 37) % 251)
    const pieces: Uint8Array[] = []
    for (let at = 0; at < size; at += pieceSize) pieces.push(body.subarray(at, at + pieceSize))
    // Each piece is answered as a new buffer with its marker byte, as the shell sends it.
    double.on('fetch|read-body', () => {
      const piece = pieces.shift()
      if (!piece) return new Uint8Array([1]).buffer
      const chunk = new Uint8Array(piece.length + 1)
      chunk.set(piece)
      return chunk.buffer
    })
    return body
  }

  function serveHead(contentLength: number | null) {
    double.on('fetch|send', () => ({
      ...head(200),
      headers: contentLength === null ? [] : [['content-length', String(contentLength)]],
    }))
  }

  const distinctBuffers = () => new Set(double.callsOf('fetch|read-body').map((call) => call.into!.buffer))

  it.each([
    ['3 GiB', 3 * GIB],
    ['16 GiB', 16 * GIB],
  ])('reads a small body whose Content-Length states %s within the first-buffer limit', async (_name, stated) => {
    serveHead(stated)
    const body = serveSizes([LARGE, 5000])
    const bytes = await responseBytes(await fetch('https://app.example.test/x'))
    expect(Buffer.from(bytes).equals(Buffer.from(body))).toBe(true)
    expect(double.callsOf('fetch|read-body')[0].into!.buffer.byteLength).toBeLessThanOrEqual(FIRST_BUFFER_LIMIT + 1)
    // The answer holds the body alone, not the rest of that buffer.
    expect(bytes.buffer.byteLength).toBe(body.length)
  })

  it.each([
    // An honest length: one growth, to exactly the stated length, and every piece after it in place.
    ['a Content-Length beyond the first buffer', (total: number) => total, 2, (total: number) => total + 1],
    // The length is only the server's word: the buffer grows by doubling, not to the stated length.
    ['a Content-Length of 16 GiB', () => 16 * GIB, 2, () => 2 * (FIRST_BUFFER_LIMIT + 1)],
  ])('grows a body with %s as it arrives', async (_name, stated, buffers, lastSize) => {
    const total = FIRST_BUFFER_LIMIT + 8 * MIB + 7
    serveHead(stated(total))
    const body = serveLargeBody(total, 4 * MIB)
    const bytes = await responseBytes(await fetch('https://app.example.test/x'))
    expect(bytes.length).toBe(total)
    // Compared without copying either: tens of megabytes copied twice take seconds on a busy machine.
    const view = (of: Uint8Array) => Buffer.from(of.buffer, of.byteOffset, of.byteLength)
    expect(view(bytes).equals(view(body))).toBe(true)
    expect(distinctBuffers().size).toBe(buffers)
    expect(bytes.buffer.byteLength).toBe(lastSize(total))
    const offered = double.callsOf('fetch|read-body').map((call) => call.into!)
    expect(offered.slice(-3).every((into) => into.buffer === bytes.buffer)).toBe(true)
  }, 30_000)

  describe('when the page runs out of memory', () => {
    // The page can have at most `limit` bytes in one typed array; larger ones fail as the engine fails them.
    function limitAllocations(limit: number) {
      vi.stubGlobal(
        'Uint8Array',
        new Proxy(Uint8Array, {
          construct(target, args, newTarget) {
            if (typeof args[0] === 'number' && args[0] > limit) throw new RangeError('Array buffer allocation failed')
            return Reflect.construct(target, args, newTarget)
          },
        }),
      )
    }

    afterEach(() => vi.unstubAllGlobals())

    it.each([
      ['the first buffer for a stated 16 GiB', 16 * GIB, [LARGE, 100], 16 * GIB],
      ['the growth of a body without Content-Length', null, [LARGE, LARGE, LARGE, LARGE], 3 * LARGE],
      ['the growth past a Content-Length too short', 2 * LARGE, [LARGE, LARGE, LARGE, LARGE], 3 * LARGE],
    ])('fails clearly and cancels the body on %s', async (_name, stated, sizes, reported) => {
      serveHead(stated)
      serveSizes(sizes)
      const response = await fetch('https://app.example.test/x')
      limitAllocations(3 * LARGE + 1)
      await expect(responseBytes(response)).rejects.toThrow(notEnoughMemoryMessage(reported))
      expect(double.callsOf('fetch|cancel-body').map((call) => call.args)).toEqual([{ rid: RESPONSE_RID }])
    })
  })

  it('reads a body the response has begun to stream through the stream', async () => {
    double.on('fetch|send', () => head(200))
    serveBody(['Hello, ', 'world'])
    const response = await fetch('https://app.example.test/x')
    await response.clone().text()
    expect(new TextDecoder().decode(await responseBytes(response))).toBe('Hello, world')
  })
})

describe('abort', () => {
  it('fails at once for a signal that is already aborted', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(fetch('https://app.example.test/x', { signal: controller.signal })).rejects.toThrow(
      REQUEST_CANCELLED,
    )
    expect(double.calls).toEqual([])
  })

  it('cancels the request while it is being sent', async () => {
    const send = deferred<unknown>()
    double.on('fetch|send', () => send.promise)
    double.on('fetch|cancel', () => {
      send.reject('Request canceled')
      return null
    })
    const controller = new AbortController()
    const pending = fetch('https://app.example.test/x', { signal: controller.signal })
    await waitUntil(() => double.callsOf('fetch|send').length === 1)
    controller.abort()
    await expect(pending).rejects.toBe('Request canceled')
    expect(double.callsOf('fetch|cancel')[0].args).toEqual({ rid: REQUEST_RID })
  })

  it('errors the body stream and cancels the body while it is read', async () => {
    double.on('fetch|send', () => head(200))
    const read = deferred<unknown>()
    double.on('fetch|read-body', () => read.promise)
    const controller = new AbortController()
    const response = await fetch('https://app.example.test/x', { signal: controller.signal })
    const chunk = response.body!.getReader().read()
    await waitUntil(() => double.callsOf('fetch|read-body').length === 1)
    controller.abort()
    read.resolve(new Uint8Array([65, 0]).buffer)
    await expect(chunk).rejects.toThrow(REQUEST_CANCELLED)
    expect(double.callsOf('fetch|cancel-body')[0].args).toEqual({ rid: RESPONSE_RID })
    expect(double.callsOf('fetch|cancel')).toEqual([])
  })
})

// Lets queued bridge calls run until the condition holds (bounded, so a fault cannot hang the test).
async function waitUntil(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 0))
  expect(condition()).toBe(true)
}
