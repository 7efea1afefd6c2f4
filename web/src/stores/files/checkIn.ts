import { readFile } from '../../bridge/file'
import { openPath, revealItemInDir } from '../../bridge/opener'
import { errorMessage } from '../../services/api'
import { logError, logInfo, logWarn } from '../../services/logger'
import { joinPath } from '../../services/paths'
import type { CheckedOutFile, EditingGroup, FileGroup } from '../fileTypes'
import type { FilesContext } from './context'
import { groupFiles } from './groups'
import { hasOfficeLock, isOfficeMimetype } from './officeLocks'
import { ATTACHMENTS_FOLDER } from './recordFolder'
import { recordPlatform } from './recordPlatform'
import {
  CleanOutcome,
  fingerprintOf,
  fingerprintOfCopy,
  NOTHING_SENT,
  type CleanOptions,
  type SentFingerprint,
} from './releasedCopies'

export const DAY_MS = 24 * 60 * 60 * 1000
export const CLOSE_FILE_FIRST_MESSAGE = 'Close the file first, then try discarding again.'
const UPLOAD_FAILED_FALLBACK = 'Upload failed'

interface CheckInDeps {
  startCleanupTimer(): void
  releaseRelatedFiles(srcCollection: string, srcRef: string): Promise<void>
  /** Takes back a sent-back copy that changed since; true when it was kept. */
  keepIfChanged(id: string): Promise<boolean>
  /** Deletes a released copy unless something holds it or it changed since its release. */
  clean(id: string, options?: CleanOptions): Promise<CleanOutcome>
  /** Whether a link re-opened or checked out the record in this run. */
  isLinkedThisRun(file: CheckedOutFile): boolean
}

/** The ways a check-out ends: send back, discard (one or a whole record), and the start-up clean-up. */
export function useCheckIn(ctx: FilesContext, deps: CheckInDeps) {
  /**
   * Released on the platform; a failed unlock leaves the platform's lock as it was and changes nothing
   * here. Answers the refusal of the record's host, after which its copy must stay.
   */
  async function releaseOnPlatform(file: CheckedOutFile): Promise<string | null> {
    if (!file.isPrimary || !file.attachmentId) return null
    const platform = recordPlatform(file, ctx.app)
    if (platform.refusal) return platform.refusal
    try {
      await platform.unlock()
    } catch {
      // The API client has logged it.
    }
    return null
  }

  /** The record's host is refused now: its copy stays, and its card says why. */
  async function keepRefused(file: CheckedOutFile, refusal: string): Promise<void> {
    ctx.updateFile(file.id, { status: 'error', error: refusal })
    await logError(`Release refused for ${file.filename}: ${refusal}`)
  }

  async function sendBack(id: string): Promise<void> {
    const file = ctx.findFile(id)
    if (!file || !file.isPrimary || !file.localPath) return
    const platform = recordPlatform(file, ctx.app)
    ctx.updateFile(id, { status: 'uploading' })
    await ctx.persistFiles()
    await logInfo(`Uploading: ${file.filename}`)
    try {
      const data = await readFile(file.localPath)
      await platform.upload(data)
      await platform.unlock()
      await logInfo(`Uploaded and unlocked: ${file.filename}`)
      // The earlier failure is answered; what was sent decides whether the copy may go.
      ctx.updateFile(id, { error: undefined, ...(await fingerprintOf(data)) })
      const outcome = await deps.clean(id, { status: 'uploading' })
      if (outcome === CleanOutcome.Deleted) {
        await deps.releaseRelatedFiles(file.srcCollection, file.srcRef)
        ctx.notifications.success('File uploaded and unlocked')
      } else if (outcome === CleanOutcome.Left && ctx.findFile(id)) {
        // Its editor holds it, or a link opens it again: it goes once they let go, unless saved into.
        ctx.updateFile(id, { status: 'pending-cleanup' })
        deps.startCleanupTimer()
        ctx.notifications.warning('Changes uploaded. Close the file to finish cleanup.')
      }
      // Taken back: saved into while it uploaded, kept "ready" again and reported, for another send back.
      await ctx.persistFiles()
    } catch (error) {
      const message = errorMessage(error)
      ctx.updateFile(id, { status: 'error', error: message })
      await ctx.persistFiles()
      await logError(`Upload failed for ${file.filename}: ${message}`)
      await ctx.notifications.error(message || UPLOAD_FAILED_FALLBACK)
    }
  }

  async function discard(id: string): Promise<void> {
    const file = ctx.findFile(id)
    if (!file) return
    const previous = file.status
    ctx.updateFile(id, { status: 'discarding' })
    const refusal = await releaseOnPlatform(file)
    if (refusal) {
      await keepRefused(file, refusal)
      await ctx.persistFiles()
      await ctx.notifications.error(refusal)
      return
    }
    if (file.localPath && file.mimetype && isOfficeMimetype(file.mimetype) && (await hasOfficeLock(file.localPath))) {
      ctx.updateFile(id, { status: previous })
      await ctx.notifications.error(CLOSE_FILE_FIRST_MESSAGE)
      return
    }
    // The user chose to lose what it holds: nothing it was sent as is kept to compare with.
    ctx.updateFile(id, NOTHING_SENT)
    if ((await deps.clean(id, { status: 'discarding' })) !== CleanOutcome.Deleted) {
      if (!ctx.findFile(id)) return
      ctx.updateFile(id, { status: 'pending-cleanup' })
      deps.startCleanupTimer()
      await ctx.persistFiles()
      ctx.notifications.warning('File unlocked. Close the file to finish cleanup.')
      return
    }
    await deps.releaseRelatedFiles(file.srcCollection, file.srcRef)
    await ctx.persistFiles()
    await logInfo(`Discarded: ${file.filename}`)
    ctx.notifications.success('File discarded')
    await ctx.cleanEmptyFolders(ctx.recordFolderOf(file))
  }

  async function discardGroup(key: string): Promise<void> {
    const group = groupFiles(ctx.files.value).find((candidate) => candidate.key === key)
    if (!group) return
    let stillOpen = 0
    let refused: string | null = null
    for (const file of group.files) {
      // A download in flight is not the user's to lose yet: its request goes on and shows its file.
      if (ctx.inFlight.isRecordTracked(file.id)) continue
      const refusal = await releaseOnPlatform(file)
      if (refusal) {
        await keepRefused(file, refusal)
        refused ??= refusal
        continue
      }
      ctx.updateFile(file.id, NOTHING_SENT)
      if ((await deps.clean(file.id, { status: file.status })) !== CleanOutcome.Deleted && ctx.findFile(file.id)) {
        ctx.updateFile(file.id, { status: 'pending-cleanup' })
        stillOpen++
      }
    }
    if (stillOpen > 0) {
      deps.startCleanupTimer()
      ctx.notifications.warning(`${stillOpen} file(s) still open. Close them to finish cleanup.`)
    } else if (!refused) {
      ctx.notifications.success('All files discarded')
    }
    await ctx.persistFiles()
    await ctx.cleanEmptyFolders(ctx.recordFolderOf(group.files[0]))
    if (refused) await ctx.notifications.error(refused)
  }

  /**
   * Leaves a released copy that could not be deleted for its editor to let go of, with what it holds
   * now, so that whatever the user saves into it afterwards is kept. A record already pending keeps
   * its own fingerprint, or none when the user discarded it. Answers false when the copy cannot be
   * read: it then stays as it was, since a later save could not be told apart.
   */
  async function leavePending(file: CheckedOutFile): Promise<boolean> {
    let fingerprint: SentFingerprint | undefined
    if (file.isPrimary && file.status !== 'pending-cleanup') {
      try {
        fingerprint = await fingerprintOfCopy(file.localPath)
      } catch (error) {
        await logWarn(`Kept ${file.filename} as it is: its copy could not be read: ${errorMessage(error)}`)
        return false
      }
    }
    ctx.updateFile(file.id, { status: 'pending-cleanup', ...fingerprint })
    return true
  }

  async function cleanupOldFiles(days: number): Promise<void> {
    const limit = days * DAY_MS
    const now = Date.now()
    const stale = ctx.files.value.filter((file) => {
      const age = now - Date.parse(file.checkedOutAt)
      return !Number.isNaN(age) && age > limit && !deps.isLinkedThisRun(file)
    })
    if (stale.length === 0) return
    await logInfo(`Cleaning up ${stale.length} stale file(s)`)
    const removed = new Set<string>()
    let pending = false
    for (const file of stale) {
      // Links keep arriving while this runs; a record one of them re-opened is the user's again.
      if (deps.isLinkedThisRun(file)) continue
      if (file.status === 'pending-cleanup' && (await deps.keepIfChanged(file.id))) continue
      const refusal = await releaseOnPlatform(file)
      if (refusal) {
        await keepRefused(file, refusal)
        continue
      }
      const outcome = await deps.clean(file.id, {
        status: file.status,
        stillWanted: (current) => !deps.isLinkedThisRun(current),
      })
      const untouched = ctx.findFile(file.id)?.status === file.status && !deps.isLinkedThisRun(file)
      if (outcome === CleanOutcome.Deleted) removed.add(file.id)
      else if (outcome === CleanOutcome.Left && untouched && (await leavePending(file))) pending = true
    }
    ctx.removeFiles((file) => removed.has(file.id))
    if (pending) deps.startCleanupTimer()
    const folders = new Set(stale.map((file) => ctx.recordFolderOf(file)))
    for (const folder of folders) await ctx.cleanEmptyFolders(folder)
    await ctx.persistFiles()
  }

  async function openFileLocation(id: string): Promise<void> {
    const file = ctx.findFile(id)
    if (file) await revealItemInDir(file.localPath)
  }

  async function openRecordFolder(group: FileGroup | EditingGroup): Promise<void> {
    await openPath(joinPath(ctx.app.localFileDir, group.collection, group.ref))
  }

  async function openAttachmentsFolder(group: FileGroup | EditingGroup): Promise<void> {
    await openPath(joinPath(ctx.app.localFileDir, group.collection, group.ref, ATTACHMENTS_FOLDER))
  }

  return {
    sendBack,
    discard,
    discardGroup,
    cleanupOldFiles,
    openFileLocation,
    openRecordFolder,
    openAttachmentsFolder,
  }
}
