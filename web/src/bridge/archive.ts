import { invoke } from './core'

export interface DownloadAndExtractArgs {
  url: string
  /** The user's API key; it goes to the shell only and is never logged. */
  authToken: string
  destDir: string
}

/**
 * The program's own command: fetches a ZIP archive and unpacks it into `destDir`;
 * answers the "/"-separated relative paths it wrote, in archive order.
 */
export function downloadAndExtractZip(args: DownloadAndExtractArgs): Promise<string[]> {
  return invoke<string[]>('download_and_extract_zip', { ...args })
}
