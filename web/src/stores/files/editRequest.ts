import { downloadAndExtractZip } from '../../bridge/archive'
import { mkdir, readFile, remove, writeFile } from '../../bridge/file'
import { openPath } from '../../bridge/opener'
import { downloadAttachment, errorMessage, recordArchiveUrl } from '../../services/api'
import { isSharedCollection } from '../../services/collections'
import { logDebug, logError, logInfo, logWarn } from '../../services/logger'
import { joinPath } from '../../services/paths'
import type { CheckedOutFile, EditRequest } from '../fileTypes'
import type { FilesContext } from './context'
import { tryDeleteFile } from './deletion'
import { isUnsafeServerFileName, uniqueFileName, visibleFileName } from './fileNames'
import { MISSING_MANIFEST_NAME, missingReasonText, parseMissingManifest, type MissingAttachment } from './missingManifest'
import { isOfficeMimetype, waitForOfficeLock } from './officeLocks'
import { ATTACHMENTS_FOLDER, EDITING_FOLDER } from './recordFolder'
import { existsOrAbsent } from './presence'

export const NO_API_KEY_MESSAGE = 'No API key set. Please configure your API key in Settings.'
export const OPEN_WAIT_MS = 1500
const DOWNLOAD_FAILED_FALLBACK = 'Download failed'

/** The checked-out list could not be saved (the app data folder is full, for example). */
export function listNotSavedMessage(reason: string): string {
  return `Could not save the list of checked-out files: ${reason}`
}

/** The server named the download so that it would land outside its folder or pass for another file. */
export function unsafeFileNameMessage(name: string): string {
  return `The server sent an unsafe file name: ${visibleFileName(name)}`
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))


interface EditRequestDeps {
  watchFile(file: CheckedOutFile): Promise<void>
  /** A released copy opened again takes a fingerprint when it has none, so later saves are kept. */
  markOpenedAgain(id: string): Promise<void>
}

/** A request admitted to download: its new record, the folder to write to, and the host and key it uses. */
interface AdmittedRequest {
  record: CheckedOutFile
  recordFolder: string
  editingFolder: string
  host: string
  key: string
}

/** Turns an edit request into a checked-out file open in its editor, with the record's archive beside it. */
export function useEditRequests(ctx: FilesContext, deps: EditRequestDeps) {
  // Names picked for downloads that are not written yet; see uniqueFileName.
  const reservedPaths = new Set<string>()

  async function saveList(): Promise<void> {
    try {
      await ctx.persistFiles()
    } catch (error) {
      throw new Error(listNotSavedMessage(errorMessage(error)))
    }
  }

  async function reportFailure(request: EditRequest, message: string): Promise<void> {
    await logError(`Download failed for ${request.id}: ${message}`)
    await ctx.notifications.error(message || DOWNLOAD_FAILED_FALLBACK)
  }

  /** Opens the copy and waits until its editor has had the time to take it. */
  async function openAndWait({ localPath, filename, mimetype }: CheckedOutFile): Promise<void> {
    try {
      await openPath(localPath)
      if (isOfficeMimetype(mimetype)) await waitForOfficeLock(localPath)
      else await sleep(OPEN_WAIT_MS)
    } catch (error) {
      await logWarn(`Error while opening ${filename}: ${errorMessage(error)}`)
    }
  }

  /** Opens a record's copy; the caller holds the record from its clean-up meanwhile. */
  async function openHeld(id: string): Promise<void> {
    const file = ctx.findFile(id)
    if (!file || !file.localPath) return
    if (!file.isPrimary) {
      await openPath(file.localPath)
      return
    }
    if (file.status === 'pending-cleanup') {
      await openAndWait(file)
      return
    }
    await logInfo(`Opening: ${file.filename}`)
    ctx.updateFile(id, { status: 'opening' })
    await openAndWait(file)
    // Send back or discard may have taken the record over while it opened.
    if (ctx.findFile(id)?.status === 'opening') {
      ctx.updateFile(id, { status: 'ready' })
      await logDebug(`Open complete: ${file.filename}`)
    }
  }

  /**
   * Opens a copy that the caller holds from its clean-up, which would otherwise find no lock yet and
   * delete it under the editor that is opening it; lets go of it once the editor has had its time.
   */
  async function openAndLetGo(id: string): Promise<void> {
    try {
      await openHeld(id)
    } finally {
      ctx.inFlight.releaseRecord(id)
    }
  }

  async function openFile(id: string): Promise<void> {
    ctx.inFlight.holdRecord(id)
    await openAndLetGo(id)
  }

  /**
   * Whether the record's copy is there to open again. The record is held before the look, and the
   * look waits for a clean-up step under way: no clean-up deletes the copy between the look and the
   * opening. A record found with its copy stays held: the caller opens it and lets go.
   */
  async function holdIfPresent(file: CheckedOutFile): Promise<boolean> {
    ctx.inFlight.holdRecord(file.id)
    try {
      if (await ctx.inFlight.inRecordTurn(file.id, () => existsOrAbsent(file.localPath))) {
        await deps.markOpenedAgain(file.id)
        await logDebug(`File already checked out, re-opening: ${file.filename}`)
        return true
      }
    } catch (error) {
      ctx.inFlight.releaseRecord(file.id)
      throw error
    }
    ctx.inFlight.releaseRecord(file.id)
    return false
  }

  /**
   * Checks, folder and record. Answers the admitted request, the id of a record whose copy is to be
   * opened again (held: see holdIfPresent), or null when the request ends here (refused or a duplicate).
   */
  async function admit(request: EditRequest): Promise<AdmittedRequest | string | null> {
    await logInfo(`Edit request received: ${request.coll}/${request.ref} (${request.id})`)
    const key = ctx.app.authTokenFull
    if (!key) {
      await logWarn('Edit request rejected: no API key configured')
      await ctx.notifications.error(NO_API_KEY_MESSAGE)
      return null
    }
    try {
      if (!(await ctx.app.updateHostFromDeepLink(request.host))) {
        await logInfo(`Edit request cancelled: server ${request.host} not accepted`)
        return null
      }
    } catch (error) {
      await ctx.notifications.error(errorMessage(error))
      return null
    }
    const host = request.host

    const existing = ctx.files.value.find((file) => file.isPrimary && file.attachmentId === request.id)
    if (existing?.status === 'downloading') {
      await logDebug(`Download already in progress for ${request.id}, ignoring duplicate request`)
      return null
    }
    if (existing?.localPath && (await holdIfPresent(existing))) return existing.id
    if (existing) {
      ctx.removeFiles((file) => file.id === existing.id)
      try {
        await saveList()
      } catch (error) {
        await reportFailure(request, errorMessage(error))
        return null
      }
    }

    const recordFolder = ctx.recordFolderOf({ srcCollection: request.coll, srcRef: request.ref })
    const editingFolder = joinPath(recordFolder, EDITING_FOLDER)
    const record: CheckedOutFile = {
      id: crypto.randomUUID(),
      attachmentId: request.id,
      localPath: '',
      filename: '',
      mimetype: '',
      srcCollection: request.coll,
      srcRef: request.ref,
      srcHost: request.host,
      address: request.address,
      mode: request.mode,
      isPrimary: true,
      checkedOutAt: new Date().toISOString(),
      status: 'downloading',
    }
    // Made and tracked in one turn, so a clean-up of the record folder cannot come in between.
    // Not guarded: a folder that cannot be made is the caller's failure.
    await ctx.inFlight.inTurn(recordFolder, async () => {
      await mkdir(editingFolder, { recursive: true })
      ctx.files.value = [...ctx.files.value, record]
      ctx.inFlight.trackRecord(record.id, recordFolder)
    })
    try {
      await saveList()
    } catch (error) {
      // A record that cannot be saved ends here, so the next link for it is not taken for a duplicate.
      ctx.inFlight.untrackRecord(record.id)
      ctx.removeFiles((file) => file.id === record.id)
      await ctx.cleanEmptyFolders(recordFolder)
      await reportFailure(request, errorMessage(error))
      return null
    }
    return { record, recordFolder, editingFolder, host, key }
  }

  /** Downloads and writes the file; true when it is on disk and marked "ready". */
  async function download(admitted: AdmittedRequest, request: EditRequest): Promise<boolean> {
    const { record, editingFolder, host, key } = admitted
    let reserved: string | null = null
    try {
      const attachment = await downloadAttachment(host, key, request.id)
      if (isUnsafeServerFileName(attachment.filename)) throw new Error(unsafeFileNameMessage(attachment.filename))
      const name = await uniqueFileName(editingFolder, attachment.filename, reservedPaths)
      const path = joinPath(editingFolder, name)
      reserved = path
      // Never over another file, even one that appeared since the name was picked.
      await writeFile(path, attachment.data, { createNew: true })
      ctx.updateFile(record.id, { localPath: path, filename: name, mimetype: attachment.mimetype, status: 'ready' })
      ctx.inFlight.untrackRecord(record.id)
      await saveList()
      await logInfo(`Downloaded: ${name}`)
      return true
    } catch (error) {
      ctx.inFlight.untrackRecord(record.id)
      const message = errorMessage(error)
      ctx.updateFile(record.id, { status: 'error', error: message })
      try {
        await saveList()
      } catch (saveError) {
        // The record has ended all the same; the next save that works carries it.
        await logWarn(errorMessage(saveError))
      }
      await reportFailure(request, message)
      return false
    } finally {
      if (reserved !== null) reservedPaths.delete(reserved)
    }
  }

  async function handleEditRequest(request: EditRequest): Promise<void> {
    // Claimed before the first wait, so a second link for the same attachment that arrives
    // before the first has its "downloading" record is ignored rather than downloaded twice.
    if (!ctx.inFlight.claimAttachment(request.id)) {
      await logDebug(`Download already in progress for ${request.id}, ignoring duplicate request`)
      return
    }
    let admitted: AdmittedRequest | string | null
    try {
      admitted = await admit(request)
    } finally {
      ctx.inFlight.releaseAttachment(request.id)
    }
    if (typeof admitted === 'string') {
      await openAndLetGo(admitted)
      return
    }
    if (!admitted || !(await download(admitted, request))) return

    if (!isSharedCollection(request.coll)) {
      downloadRelatedFiles(admitted.host, admitted.key, request, admitted.recordFolder).catch(
        (error: unknown) => void logWarn(`Background supplementary download failed: ${errorMessage(error)}`),
      )
    }
    const current = ctx.findFile(admitted.record.id)
    if (current) await deps.watchFile(current)
    await openFile(admitted.record.id)
  }

  async function readMissingManifest(path: string): Promise<MissingAttachment[]> {
    let missing: MissingAttachment[] = []
    try {
      missing = parseMissingManifest(await readFile(path))
      await remove(path)
    } catch (error) {
      await logWarn(`Failed to process missing-attachments manifest: ${errorMessage(error)}`)
    }
    return missing
  }

  /** Whether the list holds a record of the request's platform record that the test accepts. */
  function hasRecordOf(request: EditRequest, test: (file: CheckedOutFile) => boolean): boolean {
    return ctx.files.value.some(
      (file) => file.srcCollection === request.coll && file.srcRef === request.ref && test(file),
    )
  }

  /**
   * Fetches and unpacks the record's archive and adds its records. When the record has no primary
   * left by then (discarded while the archive unpacked), the files are removed again, as discarding
   * its last primary would have done, and no record is added.
   */
  async function fetchArchive(host: string, key: string, request: EditRequest, recordFolder: string): Promise<void> {
    const attachmentsFolder = joinPath(recordFolder, ATTACHMENTS_FOLDER)
    const url = recordArchiveUrl(host, request.coll, request.ref)
    const started = performance.now()
    let names = await downloadAndExtractZip({ url, authToken: key, destDir: attachmentsFolder })
    await logDebug(
      `Supplementary: downloaded and extracted ${names.length} files in ${Math.round(performance.now() - started)}ms`,
    )
    if (names.length === 0) return

    const unpacked = names.map((name) => joinPath(attachmentsFolder, name))
    let missing: MissingAttachment[] = []
    if (names.includes(MISSING_MANIFEST_NAME)) {
      missing = await readMissingManifest(joinPath(attachmentsFolder, MISSING_MANIFEST_NAME))
    }
    names = names.filter((name) => name !== MISSING_MANIFEST_NAME)

    if (!hasRecordOf(request, (file) => file.isPrimary)) {
      for (const path of unpacked) await tryDeleteFile(path)
      await logDebug(`Supplementary: ${request.coll}/${request.ref} was discarded while its files were unpacked`)
      return
    }

    const checkedOutAt = new Date().toISOString()
    const common = {
      srcCollection: request.coll,
      srcRef: request.ref,
      mode: request.mode,
      isPrimary: false,
      checkedOutAt,
    }
    const related: CheckedOutFile[] = names.map((name) => ({
      id: crypto.randomUUID(),
      attachmentId: '',
      localPath: joinPath(attachmentsFolder, name),
      filename: name,
      mimetype: '',
      ...common,
      status: 'ready',
    }))
    const unavailable: CheckedOutFile[] = missing.map((entry) => ({
      id: crypto.randomUUID(),
      attachmentId: entry.attachmentId,
      localPath: '',
      filename: entry.path,
      mimetype: '',
      ...common,
      status: 'error',
      error: missingReasonText(entry.reason),
    }))
    ctx.files.value = [...ctx.files.value, ...related, ...unavailable]
    if (missing.length > 0) {
      await logWarn(
        `Supplementary: ${missing.length} attachment(s) unavailable on server for ${request.coll}/${request.ref}`,
      )
    }
    await ctx.persistFiles()
  }

  async function downloadRelatedFiles(
    host: string,
    key: string,
    request: EditRequest,
    recordFolder: string,
  ): Promise<void> {
    // One archive per record folder at a time: a second request of the record while it unpacks adds
    // nothing. Claimed in turn, so a clean-up of the record folder is not halfway through.
    const claimed = await ctx.inFlight.inTurn(
      recordFolder,
      async () => !hasRecordOf(request, (file) => !file.isPrimary) && ctx.inFlight.claimArchive(recordFolder),
    )
    if (!claimed) return
    try {
      await fetchArchive(host, key, request, recordFolder)
    } catch (error) {
      await logWarn(`Failed to download supplementary files: ${errorMessage(error)}`)
    } finally {
      ctx.inFlight.releaseArchive(recordFolder)
    }
    // A discard while the archive was fetched left the record's folders to it; they may be empty now.
    if (!hasRecordOf(request, (file) => file.isPrimary)) await ctx.cleanEmptyFolders(recordFolder)
  }

  return { handleEditRequest, openFile, downloadRelatedFiles }
}
