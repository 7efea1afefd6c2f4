import { exists, readDir, remove } from '../../bridge/file'
import { errorMessage } from '../../services/api'
import { logDebug, logWarn } from '../../services/logger'
import { joinPath, parentDir } from '../../services/paths'
import { ATTACHMENTS_FOLDER, EDITING_FOLDER } from './recordFolder'

/** How a failed removal is reported: a poll tries again soon, so it stays quiet. */
export enum DeleteAttempt {
  Once = 'once',
  Polling = 'polling',
}

/**
 * Deletes a file; true when it is gone afterwards or there was nothing to delete.
 * A failure of the first presence test reaches the caller.
 */
export async function tryDeleteFile(path: string, attempt: DeleteAttempt = DeleteAttempt.Once): Promise<boolean> {
  if (!path || !(await exists(path))) return true
  return removeOrReport(path, attempt)
}

/** Removes a file that was there; false, with a log line, when the removal fails. */
export async function removeOrReport(path: string, attempt: DeleteAttempt): Promise<boolean> {
  try {
    await remove(path)
    return true
  } catch (error) {
    if (attempt === DeleteAttempt.Polling) void logDebug(`Polling: file still locked ${path}`)
    else void logWarn(`Could not delete ${path}: ${errorMessage(error)}`)
    return false
  }
}

async function removeIfEmpty(folder: string): Promise<void> {
  try {
    if ((await readDir(folder)).length === 0) await remove(folder)
  } catch {
    // A folder that is gone, or that the file service refuses, is simply left alone.
  }
}

/** Removes the empty folders of one record folder, and its collection folder when that is empty too. */
export async function removeEmptyRecordFolders(recordFolder: string): Promise<void> {
  await removeIfEmpty(joinPath(recordFolder, EDITING_FOLDER))
  await removeIfEmpty(joinPath(recordFolder, ATTACHMENTS_FOLDER))
  await removeIfEmpty(recordFolder)
  await removeIfEmpty(parentDir(recordFolder))
}
