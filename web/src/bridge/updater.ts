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

/** The answer of a build without a release key: it never asks the update endpoint. */
export interface UpdatesOff {
  updatesOff: true
}

/**
 * Asks the update endpoint; answers null when no newer version is offered, and `UpdatesOff` when
 * this build does not check at all.
 */
export function check(): Promise<UpdateInfo | UpdatesOff | null> {
  return invoke<UpdateInfo | UpdatesOff | null>('updater|check')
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
