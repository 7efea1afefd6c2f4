import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { logInfo, logWarn } from '../services/logger'
import { useAppStore } from './app'
import type { CheckedOutFile, EditRequest } from './fileTypes'
import { useCheckIn } from './files/checkIn'
import type { FilesContext } from './files/context'
import { removeEmptyRecordFolders } from './files/deletion'
import { useEditRequests } from './files/editRequest'
import { readCheckedOutFiles, writeCheckedOutFiles } from './files/filesFile'
import { editingGroupsOf, groupFiles, keepingUnchangedGroups } from './files/groups'
import { InFlightWork } from './files/inFlight'
import { LinkedAttachments } from './files/linkedAttachments'
import { useLockTracking } from './files/lockTracking'
import { recordFolderOf, type RecordSource } from './files/recordFolder'
import { CleanOutcome, useReleasedCopies } from './files/releasedCopies'
import { readStoredRecords } from './files/storedRecords'
import { isBusyStatus } from './fileTypes'
import { useNotificationsStore } from './notifications'
import { existsOrAbsent } from './files/presence'

export { confirmDiscard, confirmDiscardAll, confirmSendBack } from './files/confirmations'


/** The checked-out list: what the user has out for editing, saved in files.json and kept in line with the disk. */
export const useFilesStore = defineStore('files', () => {
  const files = ref<CheckedOutFile[]>([])
  const app = useAppStore()
  const inFlight = new InFlightWork()

  const ctx: FilesContext = {
    files,
    app,
    notifications: useNotificationsStore(),
    inFlight,
    findFile: (id) => files.value.find((file) => file.id === id),
    updateFile(id, fields) {
      const index = files.value.findIndex((file) => file.id === id)
      if (index < 0) return
      const next = [...files.value]
      next[index] = { ...next[index], ...fields }
      files.value = next
    },
    removeFiles(test) {
      const removed = files.value.filter(test)
      files.value = files.value.filter((file) => !test(file))
      // A record that leaves the list leaves its folder's watch too, whoever removed it.
      for (const file of removed) locks.unwatchFile(file.id)
    },
    persistFiles: () => writeCheckedOutFiles(files.value),
    recordFolderOf: (source: RecordSource) => recordFolderOf(app.localFileDir, source),
    cleanEmptyFolders(recordFolder) {
      // In turn with the downloads' starts: one that begins meanwhile waits, or is seen busy here.
      return inFlight.inTurn(recordFolder, async () => {
        if (!inFlight.isFolderBusy(recordFolder)) await removeEmptyRecordFolders(recordFolder)
      })
    },
  }

  const fileGroups = computed(() => groupFiles(files.value))
  const editingGroups = computed(keepingUnchangedGroups(() => editingGroupsOf(fileGroups.value)))
  const fileCount = computed(() => files.value.filter((file) => file.isPrimary).length)

  async function init(): Promise<void> {
    const stored = await readCheckedOutFiles()
    if (stored === undefined) return
    const { records, dropped } = readStoredRecords(stored)
    if (dropped > 0) await logWarn(`Ignored ${dropped} damaged record(s) of the checked-out list`)
    files.value = records
  }

  /** Brings the list in line with the disk; answers the number of records removed. */
  async function reconcileStoreWithDisk(): Promise<number> {
    // A request still downloading owns its record, and one opening a released copy holds it; neither is stale.
    const snapshot = files.value.filter((file) => !inFlight.isRecordTracked(file.id) && !inFlight.isRecordHeld(file.id))
    // All presence tests at once: one round trip after another made start-up wait on every record.
    const present = await Promise.all(
      snapshot.map((file) => (file.localPath ? existsOrAbsent(file.localPath) : Promise.resolve(false))),
    )
    const removed = new Set<string>()
    for (const [index, tested] of snapshot.entries()) {
      // Judged as it is now: a record gone or moved to another file while the tests ran is left alone.
      const file = files.value.find((candidate) => candidate.id === tested.id)
      if (!file || file.localPath !== tested.localPath) continue
      if (!present[index]) {
        removed.add(file.id)
      } else if (isBusyStatus(file.status)) {
        ctx.updateFile(file.id, { status: 'ready', error: undefined })
      } else if (
        file.status === 'pending-cleanup' &&
        // A copy its editor still holds stays pending: the next save would bring back a file no card knows.
        (await released.clean(file.id)) === CleanOutcome.Deleted
      ) {
        removed.add(file.id)
      }
    }
    if (removed.size > 0) {
      ctx.removeFiles((file) => removed.has(file.id))
      await ctx.persistFiles()
      await logInfo(`Reconciliation removed ${removed.size} stale file(s)`)
    }
    return removed.size
  }

  const released = useReleasedCopies(ctx, { watchFile: (file) => locks.watchFile(file) })
  const locks = useLockTracking(ctx, released)
  const requests = useEditRequests(ctx, { ...locks, ...released })
  const linked = new LinkedAttachments()
  const checkIn = useCheckIn(ctx, { ...locks, ...released, isLinkedThisRun: (file) => linked.has(file) })

  /** A link asked for this attachment: from now on the start-up clean-up leaves its record alone. */
  function announceEditRequest(request: EditRequest): void {
    linked.note(request.id)
  }

  async function handleEditRequest(request: EditRequest): Promise<void> {
    announceEditRequest(request)
    await requests.handleEditRequest(request)
  }

  return {
    files,
    fileGroups,
    editingGroups,
    fileCount,
    init,
    reconcileStoreWithDisk,
    announceEditRequest,
    handleEditRequest,
    openFile: requests.openFile,
    lockedFileIds: locks.lockedFileIds,
    isLocked: locks.isLocked,
    startLockWatchers: locks.startLockWatchers,
    sendBack: checkIn.sendBack,
    discard: checkIn.discard,
    discardGroup: checkIn.discardGroup,
    cleanupOldFiles: checkIn.cleanupOldFiles,
    openFileLocation: checkIn.openFileLocation,
    openRecordFolder: checkIn.openRecordFolder,
    openAttachmentsFolder: checkIn.openAttachmentsFolder,
  }
})
