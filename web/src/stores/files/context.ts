import type { Ref } from 'vue'
import type { useAppStore } from '../app'
import type { CheckedOutFile } from '../fileTypes'
import type { useNotificationsStore } from '../notifications'
import type { InFlightWork } from './inFlight'
import type { RecordSource } from './recordFolder'

/** What the parts of the files store share: the list, its save, and the stores it reports to. */
export interface FilesContext {
  files: Ref<CheckedOutFile[]>
  app: ReturnType<typeof useAppStore>
  notifications: ReturnType<typeof useNotificationsStore>
  inFlight: InFlightWork
  findFile(id: string): CheckedOutFile | undefined
  /** Lays the fields over the record's own, in place in the list; an unknown id changes nothing. Never saves. */
  updateFile(id: string, fields: Partial<CheckedOutFile>): void
  /** Drops every record the test accepts, keeping the order of the rest, and ends their watch. Never saves. */
  removeFiles(test: (file: CheckedOutFile) => boolean): void
  persistFiles(): Promise<void>
  recordFolderOf(source: RecordSource): string
  /** Removes the record folder's empty folders, unless a download is about to write into it. */
  cleanEmptyFolders(recordFolder: string): Promise<void>
}
