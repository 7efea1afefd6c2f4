import type { Store } from '../bridge/store'
import { openStoreFile } from './storeFiles'

/** The key-value store file that holds the settings of the `app` and `log` stores. */
export const SETTINGS_FILE_NAME = 'settings.json'

/** The page's one handle of settings.json, shared by the `app` and `log` stores. */
export function loadSettingsStore(): Promise<Store> {
  return openStoreFile(SETTINGS_FILE_NAME)
}
