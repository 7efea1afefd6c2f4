// What a checked-out record shows and which actions it allows, by its status and the editor's lock.
import { isBusyStatus, type CheckedOutFile, type FileStatus } from '../stores/fileTypes'

export interface StatusPresentation {
  label: string
  /** A theme colour name. */
  color: string
  icon: string
}

const PROGRESS_ICON = 'mdi-circle-medium'

const STATUS_PRESENTATION: Readonly<Record<FileStatus, StatusPresentation>> = {
  ready: { label: 'Ready to edit', color: 'success', icon: 'mdi-check-circle' },
  downloading: { label: 'Downloading…', color: 'info', icon: PROGRESS_ICON },
  opening: { label: 'Opening…', color: 'info', icon: PROGRESS_ICON },
  uploading: { label: 'Sending back…', color: 'warning', icon: PROGRESS_ICON },
  discarding: { label: 'Discarding…', color: 'on-surface-variant', icon: PROGRESS_ICON },
  'pending-cleanup': { label: 'Close file to finish cleanup', color: 'warning', icon: 'mdi-clock-alert-outline' },
  error: { label: 'Error', color: 'error', icon: 'mdi-alert-circle' },
}

const OPEN_IN_EDITOR: StatusPresentation = { label: 'Editing', color: 'info', icon: 'mdi-pencil-outline' }

/** Whether the editor's lock file of the record is present. */
export enum Lock {
  Absent,
  Present,
}

export function statusPresentation(status: FileStatus, lock: Lock): StatusPresentation {
  if (status === 'ready' && lock === Lock.Present) return OPEN_IN_EDITOR
  return STATUS_PRESENTATION[status]
}

type RecordState = Pick<CheckedOutFile, 'status'>

export function isBusy(file: RecordState): boolean {
  return isBusyStatus(file.status)
}

/** A failed send back may be tried again; a document open in its editor may not be sent. */
export function canSendBack(file: RecordState, lock: Lock): boolean {
  return (file.status === 'ready' || file.status === 'error') && lock === Lock.Absent
}

export function canDiscard(file: RecordState, lock: Lock): boolean {
  return !isBusy(file) && file.status !== 'pending-cleanup' && lock === Lock.Absent
}

/** Files that the record archive reported but could not deliver. */
export function unavailableCount(supplementary: readonly RecordState[]): number {
  return supplementary.filter((file) => file.status === 'error').length
}

/** "Opening" and "downloading" show progress on the edit button. */
export function isFetchingOrOpening(file: RecordState): boolean {
  return file.status === 'opening' || file.status === 'downloading'
}
