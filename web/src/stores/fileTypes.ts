// The checked-out list's record types, shared by the files store, the deep-link intake and the views.

export type FileStatus =
  | 'downloading'
  | 'opening'
  | 'ready'
  | 'uploading'
  | 'discarding'
  | 'pending-cleanup'
  | 'error'

/** While a record is in one of these, an action on it is still running. */
export const BUSY_STATUSES: readonly FileStatus[] = ['downloading', 'opening', 'uploading', 'discarding']

export function isBusyStatus(status: FileStatus): boolean {
  return BUSY_STATUSES.includes(status)
}

/**
 * One checked-out file: the requested attachment (primary), a file of the record archive (related),
 * or a line of the archive's `_missing.txt` (unavailable: status "error", no local file).
 * Fields whose value is absent are not written to files.json.
 */
export interface CheckedOutFile {
  id: string
  attachmentId: string
  localPath: string
  filename: string
  mimetype: string
  srcCollection: string
  srcRef: string
  srcHost?: string
  address?: string
  mode: string
  isPrimary: boolean
  checkedOutAt: string
  status: FileStatus
  error?: string
  /** Size and SHA-256 (hex) of the bytes the last send back uploaded; only while its copy awaits deletion. */
  sentSize?: number
  sentSha256?: string
}

/** A parsed deep link. */
export interface EditRequest {
  host: string
  coll: string
  ref: string
  id: string
  mode: string
  address?: string
}

/** The records of one platform record folder, in list order. */
export interface FileGroup {
  key: string
  collection: string
  ref: string
  files: CheckedOutFile[]
}

/** The view model of one platform record that has at least one primary record. */
export interface EditingGroup {
  key: string
  collection: string
  ref: string
  address?: string
  webUrl?: string
  report: CheckedOutFile | null
  otherEditing: CheckedOutFile[]
  supplementary: CheckedOutFile[]
  totalEditing: number
}
