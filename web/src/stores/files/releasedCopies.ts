import { exists, readFile } from '../../bridge/file'
import { errorMessage } from '../../services/api'
import { logWarn } from '../../services/logger'
import type { CheckedOutFile, FileStatus } from '../fileTypes'
import type { FilesContext } from './context'
import { DeleteAttempt, removeOrReport } from './deletion'
import { hasOfficeLock } from './officeLocks'
import { existsOrAbsent } from './presence'

/**
 * What a send back uploaded, or what a copy held when it was released or opened again while
 * released; kept on the record so that a later save into the copy is noticed.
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
 * Whether the copy, which the caller found on disk, is not what its fingerprint says. Records
 * without one (a discard waiting for the editor) never count as changed. A copy that cannot be read
 * counts as changed: keeping it loses nothing.
 */
async function differsFromSent(file: CheckedOutFile): Promise<boolean> {
  if (file.sentSha256 === undefined) return false
  try {
    const data = await readFile(file.localPath)
    if (data.length !== file.sentSize) return true
    return (await fingerprintOf(data)).sentSha256 !== file.sentSha256
  } catch {
    return true
  }
}

/** What became of a released copy that a clean-up step looked at. */
export enum CleanOutcome {
  /** The copy is gone (deleted now, or already) and its record has left the list. */
  Deleted = 'deleted',
  /** Saved into since its release: "ready" again, watched, saved and reported. */
  TakenBack = 'taken-back',
  /** Left as it is: its editor or a link holds it, it could not be deleted, or another step changed the record. */
  Left = 'left',
}

export interface CleanOptions {
  /** The status the record must still have when its copy goes. */
  status?: FileStatus
  attempt?: DeleteAttempt
  /** The caller's last word, asked right before the copy goes. */
  stillWanted?: (file: CheckedOutFile) => boolean
}

interface ReleasedCopiesDeps {
  watchFile(file: CheckedOutFile): Promise<void>
}

/**
 * A released copy (sent back, discarded, or let go by the start-up clean-up) waits for its editor
 * to let go before it is deleted; meanwhile the user may save into it, or a link may open it again.
 * Every step that may delete it runs in the record's turn, one at a time, and looks at the record
 * again after its last round trip: it deletes nothing that changed under it.
 */
export function useReleasedCopies(ctx: FilesContext, deps: ReleasedCopiesDeps) {
  /** Takes back a copy that changed since its release, unless another step changed the record meanwhile. */
  async function takeBack(read: CheckedOutFile): Promise<boolean> {
    const current = ctx.findFile(read.id)
    if (!current || current.status !== read.status || current.sentSha256 !== read.sentSha256) return false
    ctx.updateFile(read.id, { status: 'ready', ...NOTHING_SENT })
    await deps.watchFile(current)
    await ctx.persistFiles()
    const message = changedAfterSendBackMessage(read.filename)
    await logWarn(message)
    ctx.notifications.warning(message)
    return true
  }

  /**
   * Takes back a released copy that changed since: "ready" again, watched, saved and reported.
   * True when it was kept; the caller then must not delete it.
   */
  function keepIfChanged(id: string): Promise<boolean> {
    return ctx.inFlight.inRecordTurn(id, async () => {
      const file = ctx.findFile(id)
      // A copy that is gone holds nothing to keep.
      if (!file || !(await existsOrAbsent(file.localPath))) return false
      return (await differsFromSent(file)) && (await takeBack(file))
    })
  }

  /**
   * Deletes a released copy that nothing holds any more, and drops its record. A failure of the
   * first presence test reaches the caller.
   */
  function clean(id: string, options: CleanOptions = {}): Promise<CleanOutcome> {
    const { status = 'pending-cleanup', attempt = DeleteAttempt.Once, stillWanted = () => true } = options
    return ctx.inFlight.inRecordTurn(id, async () => {
      const file = ctx.findFile(id)
      const mayGo = (current = ctx.findFile(id)) =>
        !!current &&
        current.status === status &&
        current.localPath === file?.localPath &&
        current.sentSha256 === file?.sentSha256 &&
        !ctx.inFlight.isRecordHeld(id) &&
        stillWanted(current)
      if (!file || !mayGo(file)) return CleanOutcome.Left
      if (file.localPath && (await exists(file.localPath))) {
        // The lock first, the bytes after: an editor writes its save before it lets go, so a copy no
        // editor holds has its last save on disk. Read the other way round, a save landing as the
        // editor closes would slip in between and go unseen. Any lock file counts, whatever the
        // document's type: an editor that made one holds it.
        if (await hasOfficeLock(file.localPath)) return CleanOutcome.Left
        if (await differsFromSent(file)) return (await takeBack(file)) ? CleanOutcome.TakenBack : CleanOutcome.Left
        // Looked at again after the last round trip: a link, a save or another step may have come meanwhile.
        if (!mayGo() || !(await removeOrReport(file.localPath, attempt))) return CleanOutcome.Left
      } else if (!mayGo()) {
        return CleanOutcome.Left
      }
      ctx.removeFiles((other) => other.id === id)
      return CleanOutcome.Deleted
    })
  }

  /**
   * A released copy opened again without a fingerprint (a discard that waited for its editor, or a
   * record stored before fingerprints) takes one now, so that what the user saves from here on is
   * kept like a save after a send back. A copy that cannot be read is taken back instead.
   */
  async function markOpenedAgain(id: string): Promise<void> {
    const changed = await ctx.inFlight.inRecordTurn(id, async () => {
      const unmarked = (file = ctx.findFile(id)) =>
        !!file?.isPrimary && !!file.localPath && file.status === 'pending-cleanup' && file.sentSha256 === undefined
      const file = ctx.findFile(id)
      if (!file || !unmarked(file)) return false
      try {
        const fingerprint = await fingerprintOfCopy(file.localPath)
        if (!unmarked()) return false
        ctx.updateFile(id, fingerprint)
      } catch (error) {
        if (!unmarked()) return false
        ctx.updateFile(id, { status: 'ready' })
        await logWarn(`Kept ${file.filename}: its copy could not be read: ${errorMessage(error)}`)
      }
      return true
    })
    if (changed) await ctx.persistFiles()
  }

  return { clean, keepIfChanged, markOpenedAgain }
}
