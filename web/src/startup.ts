import type { App } from 'vue'
import { errorMessage } from './services/api'
import { hasColdStartDeepLink, startDeepLinkListener } from './services/deepLinkIntake'
import { logError, logInfo } from './services/logger'
import { useAppStore } from './stores/app'
import { useFilesStore } from './stores/files'
import { useLogStore } from './stores/log'
import { useNotificationsStore } from './stores/notifications'

const UNEXPECTED_ERROR = 'Unexpected error: '

// Every failure that no view or store catches ends in one "Error" box.
export function installErrorHooks(app: App): void {
  app.config.errorHandler = (error) => {
    void useNotificationsStore().error(UNEXPECTED_ERROR + errorMessage(error))
  }
  window.addEventListener('unhandledrejection', (event) => {
    const text = errorMessage(event.reason)
    void logError('Unhandled rejection: ' + text)
    void useNotificationsStore().error(UNEXPECTED_ERROR + text)
  })
}

// The page's start-up: the stores load in a fixed order, each awaited. No step catches its own
// failure: a failing step ends the sequence and reaches the unhandled-rejection handler.
export async function runStartupSequence(): Promise<void> {
  await useLogStore().init()
  const app = useAppStore()
  await app.init()
  await logInfo('Settings loaded')
  const files = useFilesStore()
  await files.init()
  await logInfo(`File store loaded (${files.fileCount} checked-out files)`)
  const removed = await files.reconcileStoreWithDisk()
  if (removed > 0) await logInfo(`Reconciliation removed ${removed} stale file(s)`)
  await files.startLockWatchers()
  // The update check comes here, unless the program was started by a link.
  if (await hasColdStartDeepLink()) await logInfo('Skipping update check — handling cold-start deep link')
  await startDeepLinkListener((request) => files.handleEditRequest(request))
  await logInfo('Deep link listener started')
  if (app.cleanupThresholdDays > 0) {
    await files.cleanupOldFiles(app.cleanupThresholdDays)
    await logInfo('Startup cleanup complete')
  }
}
