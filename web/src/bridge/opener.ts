import { invoke } from './core'

/** Hands a URL to the desktop's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke('opener|open-url', { url })
}

/** Opens a file or folder with the desktop's default application. */
export async function openPath(path: string): Promise<void> {
  await invoke('opener|open-path', { path })
}

/** Shows the item selected in the file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke('opener|reveal', { paths: [path] })
}
