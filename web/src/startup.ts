import { onBeforeUnmount, onErrorCaptured, type Ref } from 'vue'
import { errorMessage } from './services/api'
import { hasColdStartDeepLink, startDeepLinkListener } from './services/deepLinkIntake'
import { logError, logInfo } from './services/logger'
import { checkForUpdates } from './services/updateFlow'
import { useAppStore } from './stores/app'
import { useFilesStore } from './stores/files'
import { useLogStore } from './stores/log'
import { useNotificationsStore } from './stores/notifications'

export const UNEXPECTED_ERROR_PREFIX = 'Unexpected error: '
export const UNHANDLED_REJECTION_PREFIX = 'Unhandled rejection: '

/** Named in the page's performance timeline, so the start-up benchmark can read when it happened. */
export const STORES_READY_MARK = 'stores-ready'

// A hook reports a failure through the log and a message box. If that report fails in turn, it must
// end here: handing it on would raise a new unhandled rejection, which would report again, without end.
function endHere(report: () => Promise<unknown>): void {
  try {
    report().catch(() => {})
  } catch {
    // Same reason: a report that cannot even start is dropped.
  }
}

function showUnexpectedError(text: string): void {
  endHere(() => useNotificationsStore().error(UNEXPECTED_ERROR_PREFIX + text))
}

function describe(failure: unknown): string {
  try {
    return errorMessage(failure)
  } catch {
    return 'unknown error'
  }
}

/**
 * The page's two error hooks, installed from the root component's setup: every failure that no view
 * or store catches ends in one "Error" box. Neither waits for its report.
 */
export function installErrorHooks(): void {
  // Errors of every descendant (views, the detail sheet, the log panel) stop here.
  onErrorCaptured((error) => {
    showUnexpectedError(describe(error))
    return false
  })

  function onUnhandledRejection(event: PromiseRejectionEvent): void {
    const text = describe(event.reason)
    endHere(() => logError(UNHANDLED_REJECTION_PREFIX + text))
    showUnexpectedError(text)
  }
  window.addEventListener('unhandledrejection', onUnhandledRejection)
  onBeforeUnmount(() => window.removeEventListener('unhandledrejection', onUnhandledRejection))
}

/**
 * The page's start-up: the stores load in a fixed order, then the views show, then the update check,
 * the deep-link listener and the start-up clean-up, each awaited before the next. No step catches its
 * own failure: a failing step ends the sequence and reaches the unhandled-rejection handler.
 */
export async function runStartupSequence(storesReady: Ref<boolean>): Promise<void> {
  await useLogStore().init()

  const app = useAppStore()
  await app.init()
  await logInfo('Settings loaded')

  const files = useFilesStore()
  await files.init()
  // Primary records only; the text has no singular form.
  await logInfo(`File store loaded (${files.fileCount} checked-out files)`)

  const removed = await files.reconcileStoreWithDisk()
  if (removed > 0) await logInfo(`Reconciliation removed ${removed} stale file(s)`)

  await files.startLockWatchers()

  storesReady.value = true
  performance.mark(STORES_READY_MARK)

  if (await hasColdStartDeepLink()) {
    await logInfo('Skipping update check — handling cold-start deep link')
  } else {
    await checkForUpdates()
  }

  await startDeepLinkListener(
    async (request) => {
      await files.handleEditRequest(request)
    },
    // Links that wait their turn while the start-up clean-up runs: their records are spared already.
    (request) => files.announceEditRequest(request),
  )
  await logInfo('Deep link listener started')

  const days = app.cleanupThresholdDays
  if (days > 0) {
    await files.cleanupOldFiles(days)
    await logInfo('Startup cleanup complete')
  }
}
