import { Channel, invoke } from './core'

/** An offered update; `rid` is its handle for download-and-install. */
export interface UpdateInfo {
  rid: number
  currentVersion: string
  version: string
  date: string | null
  body: string | null
  rawJson: Record<string, unknown>
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/** Asks the update endpoint; answers null when no newer version is offered. */
export function check(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('updater|check')
}

/** Downloads, verifies and installs the offered update; progress goes to `onEvent`. */
export async function downloadAndInstall(
  update: Pick<UpdateInfo, 'rid'>,
  onEvent?: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent)
  try {
    await invoke('updater|download-and-install', { rid: update.rid, onEvent: channel })
  } catch (error) {
    channel.unregister()
    throw error
  }
}
