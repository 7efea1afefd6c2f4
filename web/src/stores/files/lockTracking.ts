import { ref } from 'vue'
import { watch } from '../../bridge/file'
import { errorMessage } from '../../services/api'
import { logInfo, logWarn } from '../../services/logger'
import { parentDir } from '../../services/paths'
import type { CheckedOutFile } from '../fileTypes'
import type { FilesContext } from './context'
import { DeleteAttempt, tryDeleteFile } from './deletion'
import { endsFolderWatch, FolderWatchers } from './folderWatchers'
import { hasOfficeLock, isOfficeMimetype, officeLockCandidates } from './officeLocks'
import { existsOrAbsent } from './presence'
import { CleanOutcome, type useReleasedCopies } from './releasedCopies'

export const CLEANUP_POLL_INTERVAL_MS = 3000
export const WATCH_DELAY_MS = 500

type ReleasedCopies = ReturnType<typeof useReleasedCopies>

/** How a cleaned copy is reported: a copy the user deleted by hand needs no message. */
enum CleanedReport {
  WithMessage = 'with-message',
  LogOnly = 'log-only',
}

/**
 * Follows the editors' lock files beside checked-out documents, one debounced watch per folder,
 * and deletes copies waiting in "pending-cleanup" as soon as their editor lets go of them.
 */
export function useLockTracking(ctx: FilesContext, released: ReleasedCopies) {
  const lockedFileIds = ref<ReadonlySet<string>>(new Set())
  const watchers = new FolderWatchers()
  let cleanupTimer: ReturnType<typeof setInterval> | null = null

  // Each change publishes a new set, so views that read it see the change.
  function markLocked(id: string, locked: boolean): void {
    if (lockedFileIds.value.has(id) === locked) {
      lockedFileIds.value = new Set(lockedFileIds.value)
      return
    }
    const next = new Set(lockedFileIds.value)
    if (locked) next.add(id)
    else next.delete(id)
    lockedFileIds.value = next
  }

  function isLocked(id: string): boolean {
    return lockedFileIds.value.has(id)
  }

  async function watchFile(file: CheckedOutFile): Promise<void> {
    const failure = await startWatching(file)
    if (failure) await logWarn(failure)
  }

  /** Joins or starts the watch of the document's folder, then tests for a lock; answers a warning when the watch failed. */
  async function startWatching(file: CheckedOutFile): Promise<string | undefined> {
    if (!file.localPath) return undefined
    const folder = parentDir(file.localPath)
    try {
      await watchers.add(folder, file.id, () =>
        watch(
          [folder],
          (event) => {
            const warnOfFailure = (error: unknown) =>
              void logWarn(`Watch event handler error: ${errorMessage(error)}`)
            if (endsFolderWatch(folder, event)) renewEndedWatch(folder).catch(warnOfFailure)
            handleWatchEvent(folder, event.paths).catch(warnOfFailure)
          },
          { delayMs: WATCH_DELAY_MS },
        ),
      )
    } catch (error) {
      return `Failed to start watcher for ${folder}: ${errorMessage(error)}`
    }
    // The record may have left the list while its watch was starting.
    if (!ctx.findFile(file.id)) {
      watchers.remove(file.id)
      return undefined
    }
    if (isOfficeMimetype(file.mimetype) && (await hasOfficeLock(file.localPath))) {
      if (ctx.findFile(file.id)) markLocked(file.id, true)
    }
    return undefined
  }

  /**
   * The folder went, and its watch with it: a document that lands in the folder again must not
   * join that dead watch. Documents already back in a folder made anew get a fresh watch.
   */
  async function renewEndedWatch(folder: string): Promise<void> {
    const ids = watchers.drop(folder)
    for (const id of ids) markLocked(id, false)
    for (const id of ids) {
      const file = ctx.findFile(id)
      if (file?.localPath && (await existsOrAbsent(file.localPath))) await watchFile(file)
    }
  }

  function unwatchFile(id: string): void {
    markLocked(id, false)
    watchers.remove(id)
  }

  function findFileByLockPath(folder: string, path: string): CheckedOutFile | undefined {
    const ids = watchers.fileIdsOf(folder)
    if (!ids) return undefined
    return ctx.files.value.find(
      (file) => ids.has(file.id) && (officeLockCandidates(file.localPath) as string[]).includes(path),
    )
  }

  async function handleWatchEvent(folder: string, paths: readonly string[]): Promise<void> {
    for (const path of paths) {
      const locking = findFileByLockPath(folder, path)
      if (locking) {
        if (await hasOfficeLock(locking.localPath)) {
          markLocked(locking.id, true)
          continue
        }
        markLocked(locking.id, false)
        if (ctx.findFile(locking.id)?.status === 'pending-cleanup') {
          await cleanPending(locking.id, 'Auto-cleaned after lock release')
        }
        continue
      }
      const pending = ctx.files.value.find((file) => file.status === 'pending-cleanup' && file.localPath === path)
      if (pending && !(await existsOrAbsent(path))) {
        await cleanPending(pending.id, 'Pending cleanup resolved', { report: CleanedReport.LogOnly })
      }
    }
  }

  async function startLockWatchers(): Promise<void> {
    // Whatever its status: a failed send back may be tried again, and must not read a half-saved copy.
    const watched = ctx.files.value.filter((file) => file.isPrimary && file.localPath)
    // Every record at once (watches of one folder are still shared): one after the other, start-up
    // waited on several round trips per record. The warnings keep the list's order.
    const failures = await Promise.all(watched.map(startWatching))
    for (const failure of failures) if (failure) await logWarn(failure)
    if (ctx.files.value.some((file) => file.status === 'pending-cleanup')) startCleanupTimer()
  }

  /**
   * Deletes a pending copy whose editor has let go, unless something holds it or it changed since its
   * release (it is then kept, "ready" again); `logText` says what noticed it.
   */
  async function cleanPending(
    id: string,
    logText: string,
    { attempt = DeleteAttempt.Once, report = CleanedReport.WithMessage } = {},
  ): Promise<void> {
    const file = ctx.findFile(id)
    if (file && (await released.clean(id, { attempt })) === CleanOutcome.Deleted) {
      await releaseRelatedFiles(file.srcCollection, file.srcRef)
      await ctx.persistFiles()
      void logInfo(`${logText}: ${file.filename}`)
      if (report === CleanedReport.WithMessage) ctx.notifications.success(`${file.filename} cleaned up`)
      await ctx.cleanEmptyFolders(ctx.recordFolderOf(file))
    }
    stopCleanupTimerIfIdle()
  }

  async function cleanupTick(): Promise<void> {
    const pending = ctx.files.value.filter((file) => file.status === 'pending-cleanup')
    for (const { id } of pending) {
      // A record that another step has in hand is left to it; the next tick looks again.
      if (ctx.findFile(id)?.status !== 'pending-cleanup' || ctx.inFlight.isRecordInTurn(id)) continue
      await cleanPending(id, 'Auto-cleaned pending file', { attempt: DeleteAttempt.Polling })
    }
    stopCleanupTimerIfIdle()
  }

  function startCleanupTimer(): void {
    if (cleanupTimer !== null) return
    // A failing tick reaches the page's handler of unhandled rejections; the next tick starts afresh.
    cleanupTimer = setInterval(() => void cleanupTick(), CLEANUP_POLL_INTERVAL_MS)
  }

  function stopCleanupTimerIfIdle(): void {
    if (cleanupTimer === null || ctx.files.value.some((file) => file.status === 'pending-cleanup')) return
    clearInterval(cleanupTimer)
    cleanupTimer = null
  }

  async function releaseRelatedFiles(srcCollection: string, srcRef: string): Promise<void> {
    const ofRecord = (file: CheckedOutFile) => file.srcCollection === srcCollection && file.srcRef === srcRef
    if (ctx.files.value.some((file) => file.isPrimary && ofRecord(file))) return
    const related = ctx.files.value.filter((file) => !file.isPrimary && ofRecord(file))
    for (const file of related) await tryDeleteFile(file.localPath)
    const ids = new Set(related.map((file) => file.id))
    ctx.removeFiles((file) => ids.has(file.id))
    await ctx.cleanEmptyFolders(ctx.recordFolderOf({ srcCollection, srcRef }))
  }

  return {
    lockedFileIds,
    isLocked,
    watchFile,
    unwatchFile,
    handleWatchEvent,
    startLockWatchers,
    startCleanupTimer,
    stopCleanupTimerIfIdle,
    releaseRelatedFiles,
  }
}

