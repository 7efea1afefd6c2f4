import type { CheckedOutFile, FileStatus } from '../fileTypes'

const STATUSES: readonly FileStatus[] = [
  'downloading',
  'opening',
  'ready',
  'uploading',
  'discarding',
  'pending-cleanup',
  'error',
]

const TEXT_FIELDS = ['attachmentId', 'localPath', 'filename', 'mimetype', 'srcCollection', 'srcRef', 'mode', 'checkedOutAt'] as const
const OPTIONAL_TEXT_FIELDS = ['srcHost', 'address', 'error'] as const

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** One stored record, or null when it is damaged beyond use (no id, an unknown status, a field of the wrong kind). */
function readRecord(value: unknown): CheckedOutFile | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !value.id) return null
  if (!STATUSES.includes(value.status as FileStatus) || typeof value.isPrimary !== 'boolean') return null
  for (const field of TEXT_FIELDS) if (typeof value[field] !== 'string') return null
  for (const field of OPTIONAL_TEXT_FIELDS) if (value[field] !== undefined && typeof value[field] !== 'string') return null
  return value as unknown as CheckedOutFile
}

/**
 * The records of a stored list that can be used. A damaged file must not stop the program or
 * carry bad values into paths and requests; the caller logs how many were dropped.
 */
export function readStoredRecords(value: unknown): { records: CheckedOutFile[]; dropped: number } {
  if (!Array.isArray(value)) return { records: [], dropped: 1 }
  const records = value.map(readRecord).filter((record): record is CheckedOutFile => record !== null)
  return { records, dropped: value.length - records.length }
}
