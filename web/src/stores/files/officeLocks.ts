import { exists } from '../../bridge/file'
import { errorMessage } from '../../services/api'
import { logDebug, logWarn } from '../../services/logger'
import { existsOrAbsent } from './presence'

const OFFICE_MIMETYPE_PARTS = ['word', 'opendocument.text', 'excel', 'spreadsheet', 'powerpoint', 'presentation']
const OFFICE_MIMETYPES_EXACT = ['text/csv', 'text/tab-separated-values']

export const OFFICE_LOCK_TIMEOUT_MS = 8000
export const OFFICE_LOCK_INTERVAL_MS = 300

/** Documents that office applications open with a lock file beside them. Case-sensitive on purpose. */
export function isOfficeMimetype(mimetype: string): boolean {
  return OFFICE_MIMETYPE_PARTS.some((part) => mimetype.includes(part)) || OFFICE_MIMETYPES_EXACT.includes(mimetype)
}

/** The three lock files an office application may put beside a document, in the document's folder. */
export function officeLockCandidates(path: string): [string, string, string] {
  const position = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  const folder = position >= 0 ? path.slice(0, position) : ''
  const separator = position >= 0 ? path[position] : '/'
  const name = position >= 0 ? path.slice(position + 1) : path
  const shortened = name.length > 2 ? name.slice(2) : name
  return [
    `${folder}${separator}~$${shortened}`,
    `${folder}${separator}~$${name}`,
    `${folder}${separator}.~lock.${name}#`,
  ]
}


/** Whether an editor holds the document now; a presence test that fails counts as absent. */
export async function hasOfficeLock(path: string): Promise<boolean> {
  for (const candidate of officeLockCandidates(path)) {
    if (await existsOrAbsent(candidate)) return true
  }
  return false
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** Waits until the editor has taken the document; true when a lock file appeared in time. */
export async function waitForOfficeLock(
  path: string,
  timeoutMs = OFFICE_LOCK_TIMEOUT_MS,
  intervalMs = OFFICE_LOCK_INTERVAL_MS,
): Promise<boolean> {
  const candidates = officeLockCandidates(path)
  await logDebug(`Watching for office lock file: ${candidates.join(' | ')}`)
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    for (const candidate of candidates) {
      let present = false
      try {
        present = await exists(candidate)
      } catch (error) {
        void logWarn(`exists() failed for ${candidate}: ${errorMessage(error)}`)
      }
      if (present) {
        void logDebug(`Office lock file detected: ${candidate}`)
        return true
      }
    }
    await sleep(intervalMs)
  }
  void logDebug(`Office lock file not detected within ${timeoutMs}ms`)
  return false
}
