import type { HelperBridge, InvokeArgs, InvokeOptions } from './core'

// A stand-in for the shell's bridge object in tests: it pairs each call's result and error
// callbacks as the shell's injected script does, clones every call as posting it to the isolation
// frame does, and lets a test answer commands and emit events.

export type CommandHandler = (args: InvokeArgs, options?: InvokeOptions) => unknown

export interface RecordedCall {
  cmd: string
  args: InvokeArgs
  options?: InvokeOptions
  /** The view the call offered for its answer (`into`), which stays in the page. */
  into?: Uint8Array
}

// Raw answers from this size travel the shell's bulk lane, which writes them into a call's `into`
// view when they fit; smaller ones arrive as new buffers.
export const BULK_ANSWER_THRESHOLD = 64 * 1024

function answerInto(value: unknown, into: Uint8Array | undefined): unknown {
  const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value instanceof Uint8Array ? value : null
  if (!into || !bytes || bytes.byteLength < BULK_ANSWER_THRESHOLD || bytes.byteLength > into.byteLength) return value
  into.set(bytes)
  return into.subarray(0, bytes.byteLength)
}

export interface BridgeDouble {
  bridge: HelperBridge
  calls: RecordedCall[]
  /** Answers `cmd` with the handler's value; a thrown or rejected value becomes the call's error. */
  on(cmd: string, handler: CommandHandler): void
  /** The handler that answers `cmd` now, so a test can wrap it. */
  handlerOf(cmd: string): CommandHandler | undefined
  callsOf(cmd: string): RecordedCall[]
  /** Delivers an event to every subscription of that name, as the shell does; false when there was none. */
  emit(event: string, payload: unknown): boolean
  registeredCallbacks(): number[]
  uninstall(): void
}

export function installBridgeDouble(
  { pathSeparator = '/', windowLabel = 'main' } = {},
): BridgeDouble {
  const callbacks = new Map<number, (value: unknown) => void>()
  const handlers = new Map<string, CommandHandler>()
  const listeners: { event: string; eventId: number; handler: number }[] = []
  const calls: RecordedCall[] = []
  let nextEventId = 1

  function newId(): number {
    let id: number
    do id = crypto.getRandomValues(new Uint32Array(1))[0]
    while (callbacks.has(id))
    return id
  }

  const bridge: HelperBridge = {
    windowLabel,
    pathSeparator,
    transformCallback(fn, once) {
      const id = newId()
      callbacks.set(id, (value) => {
        if (once) callbacks.delete(id)
        fn(value)
      })
      return id
    },
    unregisterCallback(id) {
      callbacks.delete(id)
    },
    runCallback(id, value) {
      const callback = callbacks.get(id)
      if (!callback) {
        console.warn(`Couldn't find callback id ${id}`)
        return
      }
      callback(value)
    },
    invoke(cmd, args, options) {
      return new Promise((resolve, reject) => {
        const resultId = bridge.transformCallback((value) => {
          bridge.unregisterCallback(errorId)
          resolve(value)
        }, true)
        const errorId = bridge.transformCallback((error) => {
          bridge.unregisterCallback(resultId)
          reject(error)
        }, true)
        // The real bridge posts every call to the isolation frame, which structured-clones it: what
        // does not survive that (a reactive proxy, a function) fails the call there, and handlers only
        // ever see a copy.
        // The view for the answer is kept back in the page, as the real bridge does.
        const { into, ...posted } = options ?? {}
        let sent: RecordedCall
        try {
          sent = structuredClone({ cmd, args, options: options && posted })
        } catch (failure) {
          bridge.runCallback(errorId, failure instanceof Error ? failure.message : String(failure))
          return
        }
        calls.push(into ? { ...sent, into } : sent)
        const handler = handlers.get(cmd)
        Promise.resolve()
          .then(() => {
            if (!handler) throw `No test handler for ${cmd}`
            return handler(sent.args, sent.options)
          })
          .then(
            (value) => bridge.runCallback(resultId, answerInto(value ?? null, into)),
            (error: unknown) => bridge.runCallback(errorId, error),
          )
      })
    },
  }

  handlers.set('event|listen', (args) => {
    const { event, handler } = args as { event: string; handler: number }
    const eventId = nextEventId++
    listeners.push({ event, eventId, handler })
    return eventId
  })

  Object.defineProperty(window, '__HELPER_BRIDGE__', { value: bridge, configurable: true })

  return {
    bridge,
    calls,
    on(cmd, handler) {
      handlers.set(cmd, handler)
    },
    handlerOf(cmd) {
      return handlers.get(cmd)
    },
    callsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd)
    },
    emit(event, payload) {
      const subscribed = listeners.filter((l) => l.event === event)
      for (const listener of subscribed) {
        bridge.runCallback(listener.handler, { event, id: listener.eventId, payload })
      }
      return subscribed.length > 0
    },
    registeredCallbacks() {
      return [...callbacks.keys()]
    },
    uninstall() {
      delete (window as { __HELPER_BRIDGE__?: HelperBridge }).__HELPER_BRIDGE__
    },
  }
}

/** Answers the key-value store's get and set from `entries`, as the shell keeps one open file's entries. */
export function serveStoreEntries(
  double: BridgeDouble,
  entries: Map<string, unknown>,
  onSet?: (key: string, value: unknown) => void,
): void {
  double.on('store|get', (args) => {
    const { key } = args as { key: string }
    return entries.has(key) ? [entries.get(key), true] : [null, false]
  })
  double.on('store|set', (args) => {
    const { key, value } = args as { key: string; value: unknown }
    entries.set(key, value)
    onSet?.(key, value)
    return null
  })
}
