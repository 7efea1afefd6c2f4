import { invoke } from './core'

/** Ends the program and starts it anew (after an installed update). */
export async function relaunch(): Promise<void> {
  await invoke('process|restart')
}
