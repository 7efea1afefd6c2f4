import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, ref, watch } from 'vue'
import type { EditRequest } from './stores/fileTypes'

// Every step the sequence calls is replaced by a recorder, so the test sees the order of the steps
// and the log lines between them.
const steps: string[] = []
const scenario = {
  fileCount: 0,
  removed: 0,
  coldStartLink: false,
  cleanupDays: 5,
  failing: [] as string[],
  throwing: '' as string,
  held: '' as string,
  editRequest: null as EditRequest | null,
}
let release = () => {}

function step<T>(name: string, result?: T): Promise<T> {
  steps.push(name)
  if (scenario.held === name) return new Promise((resolve) => (release = () => resolve(result as T)))
  if (scenario.throwing === name) throw new Error(`${name} cannot start`)
  return scenario.failing.includes(name) ? Promise.reject(new Error(`${name} failed`)) : Promise.resolve(result as T)
}

// Plain functions, not mocks: a mock keeps every promise it returns and so would hide a rejection
// that nobody handles, which is what the error-hook tests look for.
const logInfo = (text: string) => step(`info: ${text}`)
const logError = (text: string) => step(`error: ${text}`)
const notifyError = (text: string) => step(`box: ${text}`)
const handleEditRequest = vi.fn((request: EditRequest) => step(`edit ${request.id}`))

vi.mock('./services/logger', () => ({ logInfo, logError }))
vi.mock('./stores/log', () => ({ useLogStore: () => ({ init: () => step('log.init') }) }))
vi.mock('./stores/app', () => ({
  useAppStore: () => ({ init: () => step('app.init'), cleanupThresholdDays: scenario.cleanupDays }),
}))
vi.mock('./stores/notifications', () => ({ useNotificationsStore: () => ({ error: notifyError }) }))
vi.mock('./stores/files', () => ({
  useFilesStore: () => ({
    init: () => step('files.init'),
    fileCount: scenario.fileCount,
    reconcileStoreWithDisk: () => step('reconcile', scenario.removed),
    startLockWatchers: () => step('startLockWatchers'),
    handleEditRequest,
    cleanupOldFiles: (days: number) => step(`cleanupOldFiles ${days}`),
  }),
}))
vi.mock('./services/deepLinkIntake', () => ({
  hasColdStartDeepLink: () => step('hasColdStartDeepLink', scenario.coldStartLink),
  startDeepLinkListener: async (handler: (request: EditRequest) => Promise<void>) => {
    await step('startDeepLinkListener')
    if (scenario.editRequest) await handler(scenario.editRequest)
  },
}))
vi.mock('./services/updateFlow', () => ({ checkForUpdates: () => step('checkForUpdates') }))

const { installErrorHooks, runStartupSequence } = await import('./startup')

beforeEach(() => {
  steps.length = 0
  Object.assign(scenario, { fileCount: 0, removed: 0, coldStartLink: false, cleanupDays: 5, failing: [], throwing: '', held: '', editRequest: null })
  vi.clearAllMocks()
})

async function runSequence(): Promise<{ outcome: 'done' | 'failed'; storesReady: boolean }> {
  const storesReady = ref(false)
  watch(storesReady, () => steps.push('storesReady'), { flush: 'sync' })
  const outcome = await runStartupSequence(storesReady).then(
    () => 'done' as const,
    () => 'failed' as const,
  )
  return { outcome, storesReady: storesReady.value }
}

const REQUEST: EditRequest = { host: 'app.tesk.example', coll: 'jobs', ref: 'J1', id: 'a1', mode: 'attachment' }

describe('start-up sequence', () => {
  it('runs every step in order with its log lines', async () => {
    scenario.fileCount = 1
    expect(await runSequence()).toEqual({ outcome: 'done', storesReady: true })
    expect(steps).toEqual([
      'log.init',
      'app.init',
      'info: Settings loaded',
      'files.init',
      'info: File store loaded (1 checked-out files)',
      'reconcile',
      'startLockWatchers',
      'storesReady',
      'hasColdStartDeepLink',
      'checkForUpdates',
      'startDeepLinkListener',
      'info: Deep link listener started',
      'cleanupOldFiles 5',
      'info: Startup cleanup complete',
    ])
  })

  it.each<[string, Partial<typeof scenario>, string[], string[]]>([
    ['reconciliation that removed records', { removed: 3 }, ['reconcile', 'info: Reconciliation removed 3 stale file(s)', 'startLockWatchers'], []],
    [
      'cold start through a deep link',
      { coldStartLink: true },
      ['hasColdStartDeepLink', 'info: Skipping update check — handling cold-start deep link', 'startDeepLinkListener'],
      ['checkForUpdates'],
    ],
    ['clean-up turned off', { cleanupDays: 0 }, ['info: Deep link listener started'], ['cleanupOldFiles 0', 'info: Startup cleanup complete']],
    ['clean-up after 12 days', { cleanupDays: 12 }, ['cleanupOldFiles 12', 'info: Startup cleanup complete'], []],
  ])('%s', async (_name, setting, inOrder, absent) => {
    Object.assign(scenario, setting)
    expect((await runSequence()).outcome).toBe('done')
    const start = steps.indexOf(inOrder[0])
    expect(steps.slice(start, start + inOrder.length)).toEqual(inOrder)
    for (const name of absent) expect(steps).not.toContain(name)
  })

  it.each<[string, string, boolean, string]>([
    ['the settings load', 'app.init', false, 'app.init'],
    ['the files store', 'files.init', false, 'files.init'],
    ['the lock watchers', 'startLockWatchers', false, 'startLockWatchers'],
    ['the update check', 'checkForUpdates', true, 'checkForUpdates'],
    ['the cold-start edit request', 'edit a1', true, 'edit a1'],
  ])('a failure of %s ends the sequence there', async (_name, failing, ready, last) => {
    scenario.failing = [failing]
    scenario.editRequest = REQUEST
    expect(await runSequence()).toEqual({ outcome: 'failed', storesReady: ready })
    expect(steps.at(-1)).toBe(last)
  })

  it('hands each cold-start request to the files store and waits for it', async () => {
    scenario.editRequest = REQUEST
    await runSequence()
    expect(handleEditRequest).toHaveBeenCalledWith(REQUEST)
    expect(steps.indexOf('edit a1')).toBeLessThan(steps.indexOf('info: Deep link listener started'))
  })

  it.each(['log.init', 'files.init', 'checkForUpdates', 'cleanupOldFiles 5'])(
    'starts nothing after %s until it has finished',
    async (held) => {
      scenario.held = held
      const run = runSequence()
      await new Promise((resolve) => setTimeout(resolve, 0))
      expect(steps.at(-1)).toBe(held)
      release()
      expect((await run).outcome).toBe('done')
      expect(steps.at(-1)).toBe('info: Startup cleanup complete')
    },
  )
})

describe('error hooks', () => {
  let unmount = () => {}
  afterEach(() => unmount())

  function mountWithHooks(child: ReturnType<typeof defineComponent>) {
    const app = createApp(defineComponent({ setup: () => (installErrorHooks(), () => h(child)) }))
    const upstream = vi.fn()
    app.config.errorHandler = upstream
    app.mount(document.createElement('div'))
    unmount = () => app.unmount()
    return upstream
  }

  function rejectUnhandled(reason: unknown): void {
    const event = Object.assign(new Event('unhandledrejection'), { reason, promise: Promise.resolve() })
    window.dispatchEvent(event)
  }

  async function settle(): Promise<void> {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0))
  }

  it('shows an error of a descendant once and passes it no further', async () => {
    const Failing = defineComponent({
      setup() {
        throw new Error('render broke')
      },
    })
    const upstream = mountWithHooks(Failing)
    await settle()
    expect(steps).toEqual(['box: Unexpected error: render broke'])
    expect(upstream).not.toHaveBeenCalled()
  })

  it('logs an unhandled rejection and shows it once', async () => {
    mountWithHooks(defineComponent({ render: () => null }))
    rejectUnhandled('disk full')
    await settle()
    expect(steps).toEqual(['error: Unhandled rejection: disk full', 'box: Unexpected error: disk full'])
  })

  // In the web view a rejection nobody handles comes back as an "unhandledrejection" event; this
  // stand-in does the same, a few rounds at most, so a hook that feeds itself shows as extra reports.
  const LOG_LINE = 'error: Unhandled rejection: first failure'
  const BOX = 'box: Unexpected error: first failure'
  it.each<[string, Partial<typeof scenario>]>([
    ['the log write fails', { failing: [LOG_LINE] }],
    ['the message box fails', { failing: [BOX] }],
    ['both fail', { failing: [LOG_LINE, BOX] }],
    ['the box cannot even start', { throwing: BOX }],
  ])('a failing report ends in the hook when %s', async (_name, breakage) => {
    Object.assign(scenario, breakage)
    let rounds = 0
    const feedBack = (reason: unknown) => {
      if (++rounds <= 5) rejectUnhandled(reason)
    }
    process.on('unhandledRejection', feedBack)
    try {
      mountWithHooks(defineComponent({ render: () => null }))
      rejectUnhandled('first failure')
      await settle()
    } finally {
      process.off('unhandledRejection', feedBack)
    }
    expect(rounds).toBe(0)
    expect(steps).toEqual([LOG_LINE, BOX])
  })

  it('stops listening when the root component goes', async () => {
    mountWithHooks(defineComponent({ render: () => null }))
    unmount()
    rejectUnhandled('late')
    await nextTick()
    expect(steps).toEqual([])
  })
})
