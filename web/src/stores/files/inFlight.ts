/**
 * Work of edit requests that is still under way, so that concurrent actions leave it alone:
 * - an attachment id is claimed from the moment its request arrives until its "downloading" record
 *   exists, so a second link for it that arrives meanwhile is ignored instead of downloading twice;
 * - a new primary record is tracked from its creation until its file is written and marked "ready"
 *   (or its download failed): reconciliation and the group discard spare it, and no clean-up removes
 *   its record folder's empty folders, which the write is about to use;
 * - a record folder's archive download is claimed while it runs, so one record's archive is fetched
 *   and unpacked once at a time.
 */
export class InFlightWork {
  private readonly attachments = new Set<string>()
  private readonly records = new Map<string, string>()
  private readonly archives = new Set<string>()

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
}
