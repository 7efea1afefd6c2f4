import { helperBridge, invoke } from './core'

/** The label of the window that holds the page ("main"). */
export function currentWindowLabel(): string {
  return helperBridge().windowLabel
}

export async function unminimize(label = currentWindowLabel()): Promise<void> {
  await invoke('window|un-minimise', { label })
}

export async function show(label = currentWindowLabel()): Promise<void> {
  await invoke('window|show', { label })
}

export async function setFocus(label = currentWindowLabel()): Promise<void> {
  await invoke('window|set-focus', { label })
}
