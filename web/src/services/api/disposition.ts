import { headerText } from './headerText'

export const DEFAULT_DOWNLOAD_NAME = 'download'

// Only the plain form is read; "filename*=" never matches because of its asterisk.
const FILENAME_PATTERN = /filename="?([^";\n]+)/

/** The file name of a Content-Disposition value, as the server gives it, else "download". */
export function filenameFromDisposition(disposition: string | null | undefined): string {
  if (!disposition) return DEFAULT_DOWNLOAD_NAME
  const match = FILENAME_PATTERN.exec(headerText(disposition))
  const name = match ? match[1].trim() : ''
  // A name of blanks only would leave no file name at all, so it is treated like a missing one.
  return name || DEFAULT_DOWNLOAD_NAME
}
