import type { BridgeDouble } from '../../bridge/testing'

// A small in-memory disk and shell for the files store's tests: the file service over it,
// the key-value store, the log, the opener, the window and the dialog service.

export interface FakeShell {
  files: Map<string, Uint8Array>
  folders: Set<string>
  saved: () => unknown
  logLines: () => string[]
  opened: string[]
  /** Answers for the next questions, oldest first; the Error box answers "Ok". */
  dialogs: { message: string; title?: string; kind?: string }[]
  /** Paths whose removal fails, as an editor's hold would make it. */
  undeletable: Set<string>
  /** Delivers a watch event for the folder's running watch. */
  emitWatch(folder: string, paths: string[]): void
  watches: () => string[]
}

const LEVELS: Record<number, string> = { 1: 'TRACE', 2: 'DEBUG', 3: 'INFO', 4: 'WARN', 5: 'ERROR' }

export function installFakeShell(double: BridgeDouble, stored: Record<string, unknown> = {}): FakeShell {
  const files = new Map<string, Uint8Array>()
  const folders = new Set<string>()
  const kv = new Map<string, unknown>(Object.entries(stored))
  let lastSaved: unknown = undefined
  const opened: string[] = []
  const dialogs: FakeShell['dialogs'] = []
  const undeletable = new Set<string>()
  const watchChannels = new Map<number, { folder: string; channel: number; index: number }>()
  let nextRid = 100

  const parent = (path: string) => path.slice(0, path.lastIndexOf('/'))
  const argPath = (args: unknown) => (args as { path: string }).path

  double.on('log|write', () => null)
  double.on('store|load', () => 1)
  double.on('store|get', (args) => {
    const { key } = args as { key: string }
    return kv.has(key) ? [kv.get(key), true] : [null, false]
  })
  double.on('store|set', (args) => {
    const { key, value } = args as { key: string; value: unknown }
    kv.set(key, structuredClone(value))
    return null
  })
  double.on('store|save', () => {
    lastSaved = structuredClone(kv.get('checkedOutFiles'))
    return null
  })
  double.on('file|exists', (args) => files.has(argPath(args)) || folders.has(argPath(args)))
  double.on('file|mkdir', (args) => {
    let path = argPath(args)
    while (path && !folders.has(path)) {
      folders.add(path)
      path = parent(path)
    }
    return null
  })
  double.on('file|read-dir', (args) => {
    const path = argPath(args)
    if (!folders.has(path)) throw `failed to read directory at path: ${path}`
    return [...files.keys(), ...folders]
      .filter((entry) => parent(entry) === path)
      .map((entry) => ({ name: entry.slice(path.length + 1), isDirectory: folders.has(entry), isFile: files.has(entry), isSymlink: false }))
  })
  double.on('file|read-file', (args) => {
    const data = files.get(argPath(args))
    if (!data) throw `failed to open file at path: ${argPath(args)}`
    return Array.from(data)
  })
  double.on('file|write-file', (args, options) => {
    const path = decodeURIComponent(options!.headers!.path)
    const { createNew } = JSON.parse(options!.headers!.options) as { createNew?: boolean }
    if (!folders.has(parent(path))) throw `failed to open file at path: ${path}: No such file or directory`
    if (createNew && files.has(path)) throw `failed to open file at path: ${path}: File exists`
    files.set(path, new Uint8Array(args as Uint8Array))
    return null
  })
  double.on('file|remove', (args) => {
    const path = argPath(args)
    if (undeletable.has(path)) throw `failed to remove path: ${path}: Permission denied`
    if (files.delete(path)) return null
    if (folders.has(path)) {
      if ([...files.keys(), ...folders].some((entry) => parent(entry) === path)) throw `failed to remove path: ${path}: Directory not empty`
      folders.delete(path)
      return null
    }
    throw `failed to get metadata of path: ${path}`
  })
  double.on('file|watch', (args) => {
    const { paths, onEvent } = args as { paths: string[]; onEvent: string }
    const rid = nextRid++
    watchChannels.set(rid, { folder: paths[0], channel: Number(onEvent.split(':')[1]), index: 0 })
    return rid
  })
  double.on('resource|close', (args) => {
    watchChannels.delete((args as { rid: number }).rid)
    return null
  })
  double.on('opener|open-path', (args) => {
    opened.push(argPath(args))
    return null
  })
  double.on('opener|reveal', (args) => {
    opened.push(...(args as { paths: string[] }).paths)
    return null
  })
  for (const cmd of ['window|un-minimise', 'window|show', 'window|set-focus']) double.on(cmd, () => null)
  double.on('dialog|message', (args) => {
    const { message, title, kind, buttons } = args as { message: string; title?: string; kind?: string; buttons?: string }
    dialogs.push({ message, title, kind })
    return buttons === 'YesNo' ? 'Yes' : 'Ok'
  })

  return {
    files,
    folders,
    saved: () => lastSaved,
    logLines: () =>
      double.callsOf('log|write').map((call) => {
        const { level, message } = call.args as { level: number; message: string }
        return `${LEVELS[level]} ${message}`
      }),
    opened,
    dialogs,
    undeletable,
    emitWatch(folder, paths) {
      for (const watch of watchChannels.values()) {
        if (watch.folder !== folder) continue
        double.bridge.runCallback(watch.channel, { index: watch.index++, message: { type: 'any', paths } })
      }
    },
    watches: () => [...watchChannels.values()].map((watch) => watch.folder),
  }
}
