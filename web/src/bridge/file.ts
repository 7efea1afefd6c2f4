import { Channel, closeResource, invoke, toBytes } from './core'

export interface DirEntry {
  name: string
  isDirectory: boolean
  isFile: boolean
  isSymlink: boolean
}

export interface MkdirOptions {
  recursive?: boolean
}

export interface RemoveOptions {
  recursive?: boolean
}

export interface WriteFileOptions {
  append?: boolean
  create?: boolean
  createNew?: boolean
  mode?: number
}

/** One message of a folder watch; the page reads `paths` only. */
export interface WatchEvent {
  type: unknown
  paths: string[]
  attrs?: unknown
}

export interface WatchOptions {
  recursive?: boolean
  delayMs?: number
}

/** Stops a watch; the promise carries the close command's outcome. */
export type UnwatchFn = () => Promise<void>

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('file|exists', { path })
}

export async function mkdir(path: string, options?: MkdirOptions): Promise<void> {
  await invoke('file|mkdir', { path, options })
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('file|read-dir', { path })
}

export async function readFile(path: string): Promise<Uint8Array> {
  return toBytes(await invoke('file|read-file', { path }))
}

export async function writeFile(
  path: string,
  data: Uint8Array,
  options: WriteFileOptions = {},
): Promise<void> {
  await invoke('file|write-file', data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify(options) },
  })
}

export async function remove(path: string, options?: RemoveOptions): Promise<void> {
  await invoke('file|remove', { path, options })
}

/** Starts a debounced watch over `paths`; each change arrives as one `WatchEvent`. */
export async function watch(
  paths: string | string[],
  onEvent: (event: WatchEvent) => void,
  options: WatchOptions = {},
): Promise<UnwatchFn> {
  const channel = new Channel<WatchEvent>(onEvent)
  let rid: number
  try {
    rid = await invoke<number>('file|watch', {
      paths: Array.isArray(paths) ? paths : [paths],
      options: { recursive: options.recursive ?? false, delayMs: options.delayMs },
      onEvent: channel,
    })
  } catch (error) {
    channel.unregister()
    throw error
  }
  return () => {
    channel.unregister()
    return closeResource(rid)
  }
}
