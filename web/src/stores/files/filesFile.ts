import type { Store } from '../../bridge/store'
import { openStoreFile } from '../../services/storeFiles'
import type { CheckedOutFile } from '../fileTypes'

export const FILES_FILE_NAME = 'files.json'
export const CHECKED_OUT_FILES_KEY = 'checkedOutFiles'

// Opened once for the page's life; a failed open is tried again at the next use.
export function loadFilesStore(): Promise<Store> {
  return openStoreFile(FILES_FILE_NAME)
}

/** A record as it is written: plain data, with absent fields left out. */
function toStored(file: CheckedOutFile): Record<string, unknown> {
  return Object.fromEntries(Object.entries(file).filter(([, value]) => value !== undefined))
}

export async function readCheckedOutFiles(): Promise<unknown> {
  return (await loadFilesStore()).get<unknown>(CHECKED_OUT_FILES_KEY)
}

export async function writeCheckedOutFiles(files: readonly CheckedOutFile[]): Promise<void> {
  const store = await loadFilesStore()
  await store.set(CHECKED_OUT_FILES_KEY, files.map(toStored))
  await store.save()
}
