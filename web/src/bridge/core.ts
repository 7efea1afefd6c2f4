// The page's only door to the machine: the bridge object the shell puts into the page
// before any script runs, and the call, callback, channel and resource conventions on top of it.

export interface InvokeOptions {
  headers?: Record<string, string>
  /**
   * Where a large raw answer may be written: when it fits, the call answers a view of this memory
   * instead of a new buffer. It stays in the page.
   */
  into?: Uint8Array
}

/** Argument value of a call: a JSON object, or raw bytes (write-file). */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer

export interface HelperBridge {
  invoke(cmd: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown>
  transformCallback(fn: (value: unknown) => void, once: boolean): number
  unregisterCallback(id: number): void
  runCallback(id: number, value: unknown): void
  readonly windowLabel: string
  readonly pathSeparator: string
}

declare global {
  interface Window {
    __HELPER_BRIDGE__?: HelperBridge
  }
}

export function helperBridge(): HelperBridge {
  const bridge = window.__HELPER_BRIDGE__
  if (!bridge) throw new Error('The shell bridge is not available')
  return bridge
}

const CHANNEL_MARKER = '__CHANNEL__:'

/**
 * Calls one command. It rejects with the command's error text as the shell gives it
 * (a plain string), so callers show the shell's own wording.
 */
export function invoke<T = unknown>(
  cmd: string,
  args: InvokeArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  let prepared: InvokeArgs
  try {
    prepared = prepareArgs(args)
  } catch (error) {
    return Promise.reject(error)
  }
  return helperBridge().invoke(cmd, prepared, options) as Promise<T>
}

// The argument is posted to the isolation frame, which takes only plain data (a reactive proxy or a
// channel object does not survive structured cloning) and sends it on as JSON. So it becomes here
// what the shell will read: members whose value is undefined are left out and channels become their
// marker text, at any depth.
function prepareArgs(args: InvokeArgs): InvokeArgs {
  if (args instanceof Uint8Array || args instanceof ArrayBuffer) return args
  return JSON.parse(JSON.stringify(args)) as Record<string, unknown>
}

export function transformCallback<T = unknown>(fn: (value: T) => void, once = false): number {
  return helperBridge().transformCallback(fn as (value: unknown) => void, once)
}

export function unregisterCallback(id: number): void {
  helperBridge().unregisterCallback(id)
}

/** Raw-byte results arrive as an ArrayBuffer; byte lists of JSON results as number arrays. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
  if (Array.isArray(value)) return Uint8Array.from(value as number[])
  throw new TypeError('Expected bytes from the shell')
}

type ChannelPacket<T> = { index: number; message: T } | { index: number; end: true }

/**
 * An ordered one-way stream from a service. Messages may reach the page out of order;
 * they are handed on strictly by index, early ones wait until the gap before them is filled.
 */
export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void
  #nextIndex = 0
  #pending = new Map<number, T>()
  #endIndex: number | undefined
  #closed = false

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage
    this.id = transformCallback<ChannelPacket<T>>((packet) => this.#receive(packet))
  }

  #receive(packet: ChannelPacket<T>): void {
    if (this.#closed || packet.index < this.#nextIndex) return
    if ('end' in packet) {
      this.#endIndex = packet.index
    } else if (packet.index === this.#nextIndex) {
      this.#deliver(packet.message)
      while (this.#pending.has(this.#nextIndex)) {
        const message = this.#pending.get(this.#nextIndex) as T
        this.#pending.delete(this.#nextIndex)
        this.#deliver(message)
      }
    } else {
      this.#pending.set(packet.index, packet.message)
    }
    if (this.#endIndex !== undefined && this.#nextIndex >= this.#endIndex) this.unregister()
  }

  #deliver(message: T): void {
    // Advance first so a throwing handler cannot make the next message look early.
    this.#nextIndex += 1
    try {
      this.onmessage(message)
    } catch (error) {
      // One failing message must not hold back the ones after it.
      console.error(`[TESK Helper] the handler of channel ${this.id} failed:`, error)
    }
  }

  /** Stops delivery and frees the callback id; later messages are dropped by the bridge. */
  unregister(): void {
    if (this.#closed) return
    this.#closed = true
    this.#pending.clear()
    unregisterCallback(this.id)
  }

  toJSON(): string {
    return `${CHANNEL_MARKER}${this.id}`
  }
}

/** A native object kept alive for the page under a numeric id until it is closed. */
export class Resource {
  readonly rid: number

  constructor(rid: number) {
    this.rid = rid
  }

  close(): Promise<void> {
    return closeResource(this.rid)
  }
}

export async function closeResource(rid: number): Promise<void> {
  await invoke('resource|close', { rid })
}
