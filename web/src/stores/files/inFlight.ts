import { parentDir } from '../../services/paths'
import { Turns } from './turns'

/**
 * Work of edit requests that is still under way, so that concurrent actions leave it alone:
 * - an attachment id is claimed from the moment its request arrives until its "downloading" record
 *   exists, so a second link for it that arrives meanwhile is ignored instead of downloading twice;
 * - a new primary record is tracked from its creation until its file is written and marked "ready"
 *   (or its download failed): reconciliation and the group discard spare it, and no clean-up removes
 *   its record folder's empty folders, which the write is about to use;
 * - a record folder's archive download is claimed while it runs, so one record's archive is fetched
 *   and unpacked once at a time;
 * - a copy that is being opened is held from its clean-up until its editor has had the time to take
 *   it (the clean-up deletes a copy that no editor holds);
 * - the steps that may delete a record's copy (its clean-ups, a link's look at whether it is there)
 *   take turns, one at a time per record, so none acts on what another is halfway through;
 * - the clean-up of a record folder's empty folders and the start of a download into it (the folder
 *   made and the download tracked, or the archive claimed) take turns, one at a time per record
 *   folder, so a clean-up never removes a folder that a download has just made or is about to use.
 */
export class InFlightWork {
  private readonly attachments = new Set<string>()
  private readonly records = new Map<string, string>()
  private readonly archives = new Set<string>()
  // Counted: two links may open one copy at once.
  private readonly held = new Map<string, number>()
  private readonly folderTurns = new Turns()
  private readonly recordTurns = new Turns()

  claimAttachment(attachmentId: string): boolean {
    if (this.attachments.has(attachmentId)) return false
    this.attachments.add(attachmentId)
    return true
  }

  releaseAttachment(attachmentId: string): void {
    this.attachments.delete(attachmentId)
  }

  trackRecord(recordId: string, recordFolder: string): void {
    this.records.set(recordId, recordFolder)
  }

  untrackRecord(recordId: string): void {
    this.records.delete(recordId)
  }

  isRecordTracked(recordId: string): boolean {
    return this.records.has(recordId)
  }

  holdRecord(recordId: string): void {
    this.held.set(recordId, (this.held.get(recordId) ?? 0) + 1)
  }

  releaseRecord(recordId: string): void {
    const count = this.held.get(recordId) ?? 0
    if (count > 1) this.held.set(recordId, count - 1)
    else this.held.delete(recordId)
  }

  isRecordHeld(recordId: string): boolean {
    return this.held.has(recordId)
  }

  claimArchive(recordFolder: string): boolean {
    if (this.archives.has(recordFolder)) return false
    this.archives.add(recordFolder)
    return true
  }

  releaseArchive(recordFolder: string): void {
    this.archives.delete(recordFolder)
  }

  /** Whether a download or unpacking is about to write into this record folder. */
  isFolderBusy(recordFolder: string): boolean {
    return this.archives.has(recordFolder) || [...this.records.values()].includes(recordFolder)
  }

  /**
   * Runs the task once every task queued earlier for this record folder has ended. Turns are
   * shared by the records of one collection folder, which a clean-up removes too when it is empty.
   */
  inTurn<T>(recordFolder: string, task: () => Promise<T>): Promise<T> {
    return this.folderTurns.run(parentDir(recordFolder), task)
  }

  /** Runs the task once every step queued earlier for this record has ended. */
  inRecordTurn<T>(recordId: string, task: () => Promise<T>): Promise<T> {
    return this.recordTurns.run(recordId, task)
  }

  /** Whether a step of this record runs or waits. */
  isRecordInTurn(recordId: string): boolean {
    return this.recordTurns.isBusy(recordId)
  }
}
