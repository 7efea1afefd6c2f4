import { readFile } from '../../bridge/file'
import { logWarn } from '../../services/logger'
import type { CheckedOutFile } from '../fileTypes'
import type { FilesContext } from './context'
import { existsOrAbsent } from './presence'

/**
 * What a send back uploaded, or what a copy held when the start-up clean-up released it; kept on the
 * record so that a later save into the copy is noticed.
 */
export interface SentFingerprint {
  sentSize: number
  sentSha256: string
}

/** Laid over a record whose copy is to go whatever it holds (the user discarded it). */
export const NOTHING_SENT = { sentSize: undefined, sentSha256: undefined } as const

export function changedAfterSendBackMessage(filename: string): string {
  return `${filename} changed after it was sent back; send it back again or discard it`
}

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('')
}

export async function fingerprintOf(data: Uint8Array): Promise<SentFingerprint> {
  const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(data))
  return { sentSize: data.length, sentSha256: hex(digest) }
}

/** What the copy on disk holds now; a copy that cannot be read reaches the caller as a failure. */
export async function fingerprintOfCopy(path: string): Promise<SentFingerprint> {
  return fingerprintOf(await readFile(path))
}

/**
 * Whether the copy on disk is not what its fingerprint says. Records without one (a discard
 * waiting for the editor) never count as changed, nor does a copy that is gone. A copy that cannot
 * be read counts as changed: keeping it loses nothing.
 */
async function differsFromSent(file: CheckedOutFile): Promise<boolean> {
  if (file.sentSha256 === undefined || !(await existsOrAbsent(file.localPath))) return false
  try {
    const data = await readFile(file.localPath)
    if (data.length !== file.sentSize) return true
    return (await fingerprintOf(data)).sentSha256 !== file.sentSha256
  } catch {
    return true
  }
}

interface SentCopiesDeps {
  watchFile(file: CheckedOutFile): Promise<void>
}

/**
 * A released copy (sent back, or let go by the start-up clean-up) waits for its editor to let go
 * before it is deleted; the user may have saved into it meanwhile. Such a copy is kept and offered
 * for send back again instead.
 */
export function useSentCopies(ctx: FilesContext, deps: SentCopiesDeps) {
  /**
   * Takes back a released copy that changed since: "ready" again, watched, saved and reported.
   * True when it was kept; the caller then must not delete it.
   */
  async function keepIfChanged(id: string): Promise<boolean> {
    const file = ctx.findFile(id)
    if (!file || !(await differsFromSent(file))) return false
    // Another step may have removed or taken the record over while the copy was read.
    const current = ctx.findFile(id)
    if (!current || current.sentSha256 !== file.sentSha256) return false
    ctx.updateFile(id, { status: 'ready', ...NOTHING_SENT })
    await deps.watchFile(current)
    await ctx.persistFiles()
    const message = changedAfterSendBackMessage(file.filename)
    await logWarn(message)
    ctx.notifications.warning(message)
    return true
  }

  return { keepIfChanged }
}
