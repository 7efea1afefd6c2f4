import { invoke, toBytes } from './core'

// The page cannot reach the network itself; this turns the fetch service's commands
// (prepare, send, read the body in chunks, cancel) into an ordinary fetch-style Response.

export interface ProxyConfig {
  all?: string | ProxySettings
  http?: string | ProxySettings
  https?: string | ProxySettings
}

export interface ProxySettings {
  url: string
  basicAuth?: { username: string; password: string }
  noProxy?: string
}

/** Client options that the standard request object has no place for. */
export interface ClientOptions {
  connectTimeout?: number
  maxRedirections?: number
  proxy?: ProxyConfig
  danger?: { acceptInvalidCerts?: boolean; acceptInvalidHostnames?: boolean }
}

export type FetchOptions = RequestInit & ClientOptions

interface ResponseHead {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number
}

export const REQUEST_CANCELLED = 'Request cancelled'

// Statuses whose responses carry no body; read-body is never asked for them.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

// Request bodies from this size travel as raw bytes, with the configuration in this header.
export const RAW_BODY_THRESHOLD = 1024 * 1024
const CLIENT_CONFIG_HEADER = 'clientConfig'

// The last byte of each chunk tells whether the body goes on (0) or has ended (1).
const BODY_END_MARKER = 1

export async function fetch(input: string | URL | Request, init: FetchOptions = {}): Promise<Response> {
  const signal = init.signal ?? undefined
  if (signal?.aborted) throw new Error(REQUEST_CANCELLED)

  const { connectTimeout, maxRedirections, proxy, danger, signal: _signal, ...requestInit } = init
  // Bytes given as the body are sent as they are: passing them through the request object would
  // copy a large upload twice more in the page.
  const givenBytes = bytesOf(requestInit.body, requestInit.method)
  const request = new Request(input, givenBytes ? { ...requestInit, body: null } : requestInit)
  const bodyBytes = givenBytes ?? new Uint8Array(await request.arrayBuffer())
  const headers = headerPairs(requestInit.headers)
  // The request object may add headers of its own, such as a multipart body's content type with its boundary.
  const given = new Set(headers.map(([name]) => name.toLowerCase()))
  for (const [name, value] of request.headers) {
    if (!given.has(name.toLowerCase())) headers.push([name, value])
  }

  const clientConfig = {
    method: request.method,
    url: request.url,
    headers,
    data: null as number[] | null,
    connectTimeout,
    maxRedirections,
    proxy,
    danger,
  }
  let rid: number
  if (bodyBytes.length >= RAW_BODY_THRESHOLD) {
    // A large body as a list of numbers would cost several times its size in the page: it goes as
    // raw bytes (on the bridge's large-payload path), the rest of the configuration in a header.
    rid = await invoke<number>('fetch|fetch', bodyBytes, {
      headers: { [CLIENT_CONFIG_HEADER]: encodeURIComponent(JSON.stringify(clientConfig)) },
    })
  } else {
    if (bodyBytes.length > 0) clientConfig.data = Array.from(bodyBytes)
    rid = await invoke<number>('fetch|fetch', { clientConfig })
  }

  // A cancel that loses the race against a finished send only finds an unknown handle; nothing to report.
  const cancelRequest = () => void invoke('fetch|cancel', { rid }).catch(() => {})
  if (signal?.aborted) {
    cancelRequest()
    throw new Error(REQUEST_CANCELLED)
  }
  signal?.addEventListener('abort', cancelRequest)
  let head: ResponseHead
  try {
    head = await invoke<ResponseHead>('fetch|send', { rid })
  } finally {
    signal?.removeEventListener('abort', cancelRequest)
  }

  const body = NULL_BODY_STATUSES.has(head.status) ? null : bodyStream(head.rid, signal)
  const response = buildResponse(head, body)
  if (body) unreadBodies.set(response, { rid: head.rid, signal, stream: body })
  return response
}

// The body as bytes when it is given as bytes and the method may carry one (the request object
// refuses a body for GET and HEAD, and that refusal is kept).
function bytesOf(body: BodyInit | null | undefined, method: string | undefined): Uint8Array | undefined {
  if (/^(GET|HEAD)$/i.test(method ?? 'GET')) return undefined
  if (body instanceof Uint8Array) return body
  if (body instanceof ArrayBuffer) return new Uint8Array(body)
  return undefined
}

function headerPairs(init: HeadersInit | undefined): [string, string][] {
  if (!init) return []
  if (init instanceof Headers) return [...init.entries()]
  if (Array.isArray(init)) return init.map(([name, value]) => [String(name), String(value)])
  return Object.entries(init)
}

/** One read-body call: the next piece of the body, or null once it has ended. */
async function readPiece(rid: number, into?: Uint8Array): Promise<Uint8Array | null> {
  const chunk = toBytes(await invoke('fetch|read-body', { rid }, into ? { into } : undefined))
  if (chunk.length === 0 || chunk[chunk.length - 1] === BODY_END_MARKER) return null
  return chunk.subarray(0, chunk.length - 1)
}

// The bodies of this wrapper's responses, until something reads them.
const unreadBodies = new WeakMap<Response, { rid: number; signal: AbortSignal | undefined; stream: ReadableStream }>()

function bodyStream(rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false
  let onAbort: (() => void) | undefined
  const cancelBody = () => void invoke('fetch|cancel-body', { rid }).catch(() => {})
  const finish = () => {
    finished = true
    if (onAbort) signal?.removeEventListener('abort', onAbort)
  }

  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return
      onAbort = () => {
        if (finished) return
        finish()
        controller.error(new Error(REQUEST_CANCELLED))
        cancelBody()
      }
      if (signal.aborted) onAbort()
      else signal.addEventListener('abort', onAbort)
    },
    async pull(controller) {
      let piece: Uint8Array | null
      try {
        piece = await readPiece(rid)
      } catch (error) {
        if (finished) return
        finish()
        controller.error(error)
        cancelBody()
        return
      }
      // An abort during the wait has already errored the stream.
      if (finished) return
      if (piece === null) {
        finish()
        controller.close()
        return
      }
      controller.enqueue(piece)
    },
    cancel() {
      if (finished) return
      finish()
      cancelBody()
    },
  },
  // Read only on demand: a body the caller drops unread is never fetched across the bridge.
  { highWaterMark: 0 })
}

// Room for the marker byte that follows each piece: it lands after the piece and the next piece
// overwrites it.
const MARKER_ROOM = 1
const UNKNOWN_LENGTH_START = 64 * 1024
// Content-Length is only the server's word: a body's first buffer is never larger than this, and it
// grows as bytes actually arrive.
export const FIRST_BUFFER_LIMIT = 64 * 1024 * 1024

export function notEnoughMemoryMessage(bytes: number): string {
  return `not enough memory for the download of ${bytes} bytes`
}

// The length a Content-Length header states; undefined when it is missing or malformed.
function declaredLength(contentLength: string | null): number | undefined {
  const text = contentLength?.trim() ?? ''
  const declared = /^\d+$/.test(text) ? Number(text) : NaN
  return Number.isSafeInteger(declared) ? declared : undefined
}

// A body buffer of `size` bytes; a page that cannot have that much memory fails the download with a
// clear text instead of the engine's RangeError.
function bodyBuffer(size: number, downloadSize: number): Uint8Array {
  try {
    return new Uint8Array(size)
  } catch (error) {
    if (error instanceof RangeError) throw new Error(notEnoughMemoryMessage(downloadSize))
    throw error
  }
}

// The next size of a body buffer that must hold `needed` bytes: doubled, so a long body is copied a
// few times only, and never beyond the stated length while the body keeps within it.
function grownSize(current: number, needed: number, declared: number | undefined): number {
  const doubled = Math.max(current * 2, needed)
  const stated = declared === undefined ? undefined : declared + MARKER_ROOM
  return stated !== undefined && stated >= needed ? Math.min(doubled, stated) : doubled
}

// The body from a buffer it fills less than half of (its stated length was far above the truth) is
// copied out: the rest would be held meanwhile, and copied whole wherever the view is cloned.
function bodyOf(buffer: Uint8Array, length: number): Uint8Array {
  if (length * 2 >= buffer.length) return buffer.subarray(0, length)
  const body = bodyBuffer(length, length)
  body.set(buffer.subarray(0, length))
  return body
}

/**
 * The whole body of a response as one buffer. For a response of this wrapper the pieces go straight
 * into one buffer sized by Content-Length up to a limit (grown as the body arrives beyond it, or when
 * the header is absent or short), so a body is neither copied piece by piece nor joined again at the
 * end; any other response is read whole. A body larger than the memory the page can have fails with
 * `notEnoughMemoryMessage`.
 */
export async function responseBytes(response: Response): Promise<Uint8Array> {
  const unread = unreadBodies.get(response)
  // A clone reads the body through a branch of the stream; then so must this.
  if (!unread || response.body !== unread.stream || response.bodyUsed || unread.stream.locked) {
    return new Uint8Array(await response.arrayBuffer())
  }
  unreadBodies.delete(response)
  // Locked, so nothing else reads the body meanwhile.
  unread.stream.getReader()
  const { rid, signal } = unread
  try {
    return await readWholeBody(rid, signal, declaredLength(response.headers.get('content-length')))
  } catch (error) {
    // The shell lets go of the rest of the body at once instead of keeping it for nobody.
    void invoke('fetch|cancel-body', { rid }).catch(() => {})
    throw signal?.aborted ? new Error(REQUEST_CANCELLED) : error
  }
}

async function readWholeBody(
  rid: number,
  signal: AbortSignal | undefined,
  declared: number | undefined,
): Promise<Uint8Array> {
  const firstSize = declared === undefined ? UNKNOWN_LENGTH_START : Math.min(declared, FIRST_BUFFER_LIMIT)
  let buffer = bodyBuffer(firstSize + MARKER_ROOM, declared ?? firstSize)
  let length = 0
  for (;;) {
    if (signal?.aborted) throw new Error(REQUEST_CANCELLED)
    const piece = await readPiece(rid, buffer.subarray(length))
    if (piece === null) return bodyOf(buffer, length)
    const inPlace = piece.buffer === buffer.buffer && piece.byteOffset === buffer.byteOffset + length
    if (!inPlace) {
      const needed = length + piece.length + MARKER_ROOM
      if (needed > buffer.length) {
        // The stated length names the download's size while the body keeps within it.
        const received = needed - MARKER_ROOM
        const grown = bodyBuffer(grownSize(buffer.length, needed, declared), Math.max(declared ?? 0, received))
        grown.set(buffer.subarray(0, length))
        buffer = grown
      }
      buffer.set(piece, length)
    }
    length += piece.length
  }
}

/**
 * A header value as the web's own fetch hands it over: one character per byte of its UTF-8 form.
 * Header values are byte strings, and the Response constructor refuses any character above U+00FF,
 * so a raw UTF-8 file name in Content-Disposition would otherwise fail the whole request.
 * `headerText` turns it back into text.
 */
export function headerByteString(value: string): string {
  let bytes = ''
  for (const byte of new TextEncoder().encode(value)) bytes += String.fromCharCode(byte)
  return bytes
}

function buildResponse(head: ResponseHead, body: ReadableStream<Uint8Array> | null): Response {
  // The Response constructor accepts only statuses 200 to 599; others are set afterwards.
  const constructible = head.status >= 200 && head.status <= 599
  const response = new Response(body, {
    status: constructible ? head.status : 200,
    statusText: head.statusText,
    headers: head.headers.map(([name, value]): [string, string] => [name, headerByteString(value)]),
  })
  Object.defineProperty(response, 'url', { value: head.url })
  if (!constructible) Object.defineProperty(response, 'status', { value: head.status })
  return response
}
