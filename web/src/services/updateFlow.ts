import { relaunch } from '../bridge/process'
import { check, downloadAndInstall } from '../bridge/updater'
import { errorMessage } from './api/errors'
import { handOverWaitingLinks } from './deepLinkIntake'
import { askQuestion } from './dialogs'
import { logInfo, logWarn } from './logger'
import { showMainWindow } from './window'

export const UPDATE_TITLE = 'Update available'
export const INSTALL_LABEL = 'Install'
export const LATER_LABEL = 'Later'

export function updateQuestion(version: string): string {
  return [
    `A new version of TESK Helper is available: ${version}.`,
    'The helper will restart automatically after the update is installed. If you have files checked out, send them back or discard them first to avoid losing work.',
    'Install now?',
  ].join('\n\n')
}

/**
 * Offers a newer version once per start. Failures of the check and of the install are only
 * logged, so the start-up goes on; a failing question or log call reaches the caller.
 */
export async function checkForUpdates(): Promise<void> {
  let update
  try {
    update = await check()
  } catch (error) {
    await logWarn('Update check failed: ' + errorMessage(error))
    return
  }
  // The shell has logged once that this build does not check; nothing was found either way.
  if (update && 'updatesOff' in update) return
  if (!update) {
    await logInfo('Helper is up to date')
    return
  }
  await logInfo(`Update available: ${update.currentVersion} → ${update.version}`)
  await showMainWindow()
  const accepted = await askQuestion(updateQuestion(update.version), UPDATE_TITLE, 'info', INSTALL_LABEL, LATER_LABEL)
  if (!accepted) {
    await logInfo('User declined update')
    return
  }
  try {
    await logInfo('Downloading and installing update…')
    await downloadAndInstall(update)
    await logInfo('Update installed, relaunching')
    await handOverWaitingLinks()
    await relaunch()
  } catch (error) {
    await logWarn('Update install failed: ' + errorMessage(error))
  }
}
