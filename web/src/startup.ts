import type { App } from 'vue'
import { getCurrent } from './bridge/deepLink'
import { errorMessage } from './services/api'
import { logError, logInfo } from './services/logger'
import { checkForUpdates } from './services/updateFlow'
import { useAppStore } from './stores/app'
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
  await useAppStore().init()
  await logInfo('Settings loaded')
  // A start by a link handles the link first and asks about updates at the next plain start.
  if (await hasColdStartDeepLink()) {
    await logInfo('Skipping update check — handling cold-start deep link')
  } else {
    await checkForUpdates()
  }
}

// STOPGAP until the deep-link intake lands and exports its own check: reads the shell's current
// link directly, and counts a shell without the deep-link service as started without one.
async function hasColdStartDeepLink(): Promise<boolean> {
  try {
    const current = await getCurrent()
    return current !== null && current.length > 0
  } catch {
    return false
  }
}
