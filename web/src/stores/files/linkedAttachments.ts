import type { CheckedOutFile } from '../fileTypes'

/**
 * The attachments that links asked for in this run. A link re-opens an old copy or checks out
 * anew, and the user edits it from then on: the start-up clean-up must not release or delete it,
 * however old its record is.
 */
export class LinkedAttachments {
  private readonly attachmentIds = new Set<string>()

  note(attachmentId: string): void {
    this.attachmentIds.add(attachmentId)
  }

  has(file: CheckedOutFile): boolean {
    return file.isPrimary && this.attachmentIds.has(file.attachmentId)
  }
}
