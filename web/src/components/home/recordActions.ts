// What the home view's cards and the detail sheet may do with the checked-out records. The home
// view provides it from the files store; the components read their data from props and call these.
import { inject, type InjectionKey } from 'vue'
import type { EditingGroup } from '../../stores/fileTypes'

export interface RecordActions {
  /** Whether the editor's lock file of a record is present. */
  isLocked(id: string): boolean
  openFile(id: string): Promise<void>
  sendBack(id: string, filename: string): Promise<void>
  discard(id: string, filename: string): Promise<void>
  discardAll(key: string, label: string): Promise<void>
  /** Shows the file selected in the file manager. */
  reveal(id: string): Promise<void>
  openAttachmentsFolder(group: EditingGroup): Promise<void>
  openWebPage(url: string): Promise<void>
  showDetails(key: string): void
}

export const RECORD_ACTIONS: InjectionKey<RecordActions> = Symbol('record actions')

export function useRecordActions(): RecordActions {
  const actions = inject(RECORD_ACTIONS)
  if (!actions) throw new Error('Record components must sit inside the home view')
  return actions
}

/** Shown in place of a name that the download has not given yet. */
export const DOWNLOADING_NAME = 'Downloading…'

/** Whether a row's buttons wait for the pointer or always show. */
export type ButtonVisibility = 'on-hover' | 'always'
