// The archive's list of the record's files that the platform could not include.

export const MISSING_MANIFEST_NAME = '_missing.txt'

export interface MissingAttachment {
  path: string
  attachmentId: string
  reason: string
}

const EMPTY_CONTENT = 'empty-content'
const DEFAULT_REASON = 'file-not-found'

export const EMPTY_ON_SERVER_TEXT = 'File on server is empty'
export const UNAVAILABLE_ON_SERVER_TEXT = 'File unavailable on server'

/** Lines of path, attachment id and reason, separated by tabs; blank and "#" lines are skipped. */
export function parseMissingManifest(bytes: Uint8Array): MissingAttachment[] {
  // TextDecoder drops a byte-order mark and turns invalid sequences into replacement characters.
  const text = new TextDecoder('utf-8').decode(bytes)
  const entries: MissingAttachment[] = []
  for (const rawLine of text.split('\n')) {
    const line = rawLine.trim()
    if (!line || line.startsWith('#')) continue
    const [path, attachmentId = '', reason = DEFAULT_REASON] = line.split('\t')
    entries.push({ path, attachmentId, reason })
  }
  return entries
}

/** The text an unavailable record shows. */
export function missingReasonText(reason: string): string {
  return reason === EMPTY_CONTENT ? EMPTY_ON_SERVER_TEXT : UNAVAILABLE_ON_SERVER_TEXT
}
