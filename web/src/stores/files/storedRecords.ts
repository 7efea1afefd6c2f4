import { PATH_SEPARATOR } from '../../services/paths'
import type { CheckedOutFile, FileStatus } from '../fileTypes'
import { isUnsafePathPart } from './fileNames'
import { ATTACHMENTS_FOLDER, EDITING_FOLDER, recordFolderOf, type RecordSource } from './recordFolder'

const STATUSES: readonly FileStatus[] = [
  'downloading',
  'opening',
  'ready',
  'uploading',
  'discarding',
  'pending-cleanup',
  'error',
]

const TEXT_FIELDS = ['filename', 'mimetype', 'srcCollection', 'srcRef', 'mode', 'checkedOutAt'] as const
type StoredRecord = Record<string, unknown>

function isRecord(value: unknown): value is StoredRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback)

// An optional text that is missing or mistyped is left out, as an absent field is.
function optionalText<K extends 'srcHost' | 'address' | 'error'>(value: StoredRecord, field: K): Pick<CheckedOutFile, K> {
  return (typeof value[field] === 'string' ? { [field]: value[field] } : {}) as Pick<CheckedOutFile, K>
}

/**
 * Whether a copy lies in the `Editing` or `Attachments` folder of its own record folder, on an
 * absolute path with no segment that could climb out. The root may be an earlier local file
 * directory: changing that setting moves nothing, and the copies under the old one are still the user's.
 */
function liesInRecordFolder(localPath: string, source: RecordSource): boolean {
  const segments = localPath.split(/[/\\]/)
  if (segments[0] !== '' || segments.slice(1).some((segment) => segment === '' || segment === '.' || segment === '..')) {
    return false
  }
  const recordFolder = recordFolderOf('', source) + PATH_SEPARATOR
  // Past position 0: the record folder sits below some root folder.
  return [EDITING_FOLDER, ATTACHMENTS_FOLDER].some((folder) => localPath.indexOf(recordFolder + folder + PATH_SEPARATOR) > 0)
}

/** What a send back uploaded, kept only when both halves survived. */
function sentFingerprint(value: StoredRecord): Pick<CheckedOutFile, 'sentSize' | 'sentSha256'> {
  const { sentSize, sentSha256 } = value
  if (typeof sentSha256 !== 'string' || typeof sentSize !== 'number' || !Number.isInteger(sentSize) || sentSize < 0) {
    return {}
  }
  return { sentSize, sentSha256 }
}

/**
 * One stored record, with missing or mistyped text fields made empty, or null when it cannot be
 * acted on safely: no id, attachment id or local path, a record folder that is no plain folder name,
 * or a copy outside its record folder (deleting it would reach files that are not ours).
 */
function readRecord(value: unknown): CheckedOutFile | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !value.id) return null
  const { id, attachmentId, localPath } = value
  if (typeof attachmentId !== 'string' || typeof localPath !== 'string') return null
  const [filename, mimetype, srcCollection, srcRef, mode, checkedOutAt] = TEXT_FIELDS.map((field) =>
    textOr(value[field], ''),
  )
  if (!srcCollection || !srcRef || isUnsafePathPart(srcCollection) || isUnsafePathPart(srcRef)) return null
  if (localPath && !liesInRecordFolder(localPath, { srcCollection, srcRef })) return null
  return {
    id,
    attachmentId,
    localPath,
    filename,
    mimetype,
    srcCollection,
    srcRef,
    ...optionalText(value, 'srcHost'),
    ...optionalText(value, 'address'),
    mode,
    // Only primary records carry the platform's attachment id.
    isPrimary: typeof value.isPrimary === 'boolean' ? value.isPrimary : attachmentId !== '',
    checkedOutAt,
    // An unknown status acts on nothing: the copy is offered as it is.
    status: STATUSES.includes(value.status as FileStatus) ? (value.status as FileStatus) : 'ready',
    ...optionalText(value, 'error'),
    ...sentFingerprint(value),
  }
}

/**
 * The records of a stored list that can be used. A damaged file must not stop the program, lose
 * the card of a copy on disk, or carry bad values into paths and requests; the caller logs how many
 * were dropped.
 */
export function readStoredRecords(value: unknown): { records: CheckedOutFile[]; dropped: number } {
  if (!Array.isArray(value)) return { records: [], dropped: 1 }
  const records = value
    .map(readRecord)
    .filter((record): record is CheckedOutFile => record !== null)
  return { records, dropped: value.length - records.length }
}
