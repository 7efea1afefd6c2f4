import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { pingServer } from '../services/api'
import { mountWithKit, settle, testPinia, testRouter } from '../components/testKit'
import { useAppStore } from '../stores/app'
import { useFilesStore } from '../stores/files'
import { useNotificationsStore } from '../stores/notifications'
import SettingsView from './SettingsView.vue'

const KEY = 'tk_live_0123456789abcdef'

vi.mock('../services/api', async (original) => ({
  ...(await original<typeof import('../services/api')>()),
  pingServer: vi.fn(),
}))

let double: BridgeDouble
let wrappers: { unmount(): void }[]

beforeEach(() => {
  double = installBridgeDouble()
  double.on('log|write', () => null)
  wrappers = []
})

afterEach(() => {
  wrappers.forEach((wrapper) => wrapper.unmount())
  double.uninstall()
})

async function openSettings(path = '/settings', setUp: (app: ReturnType<typeof useAppStore>) => void = () => {}) {
  const pinia = testPinia()
  const app = useAppStore()
  setUp(app)
  const router = testRouter()
  await router.push(path)
  const wrapper = mountWithKit(SettingsView, { pinia, router })
  wrappers.push(wrapper)
  await settle()
  return { wrapper, router, app }
}

function logLines(): string[] {
  return double.callsOf('log|write').map((call) => (call.args as { message: string }).message)
}

describe('the API-key highlight', () => {
  it('flashes the key block once and drops the query without a new history entry', async () => {
    const { wrapper, router } = await openSettings('/settings?highlight=api-key')
    expect(wrapper.get('[data-test=api-key-block]').classes()).toContain('section-highlight')
    expect(router.currentRoute.value.fullPath).toBe('/settings')
    router.back()
    await settle()
    // The replaced entry is gone: there is nothing to go back to.
    expect(router.currentRoute.value.fullPath).toBe('/settings')
  })

  it.each(['/settings', '/settings?highlight=other'])('%s does not flash the key block', async (path) => {
    const { wrapper } = await openSettings(path)
    expect(wrapper.get('[data-test=api-key-block]').classes()).not.toContain('section-highlight')
  })
})

describe('without a key', () => {
  it('shows "Not set", disables the test, and offers the key page as a raised primary button', async () => {
    const { wrapper } = await openSettings()
    expect(wrapper.text()).toContain('Not set')
    expect(wrapper.get('[data-test=test-connection]').attributes('disabled')).toBeDefined()
    const find = wrapper.get('[data-test=find-api-key]')
    expect(find.classes()).toEqual(expect.arrayContaining(['v-btn--variant-elevated', 'bg-primary']))
  })

  it('stores a typed key without its blanks and leaves edit mode', async () => {
    const { wrapper, app } = await openSettings()
    const setAuthToken = vi.spyOn(app, 'setAuthToken').mockResolvedValue()
    await wrapper.get('[data-test=add-api-key]').trigger('click')
    const save = () => wrapper.get('[data-test=save-api-key]')
    await wrapper.get('[data-test=new-api-key] input').setValue('   ')
    expect(save().attributes('disabled')).toBeDefined()
    await wrapper.get('[data-test=new-api-key] input').setValue(`  ${KEY}  `)
    expect(save().attributes('disabled')).toBeUndefined()
    await save().trigger('click')
    await settle()
    expect(setAuthToken).toHaveBeenCalledWith(KEY)
    expect(wrapper.find('[data-test=new-api-key]').exists()).toBe(false)
  })

  it('logs a failed save and stays in edit mode with the typed key', async () => {
    const { wrapper, app } = await openSettings()
    vi.spyOn(app, 'setAuthToken').mockRejectedValue(new TypeError('vault is locked'))
    await wrapper.get('[data-test=add-api-key]').trigger('click')
    await wrapper.get('[data-test=new-api-key] input').setValue(KEY)
    await wrapper.get('[data-test=save-api-key]').trigger('click')
    await settle()
    expect(logLines()).toContain('Failed to save API key: TypeError: vault is locked')
    expect((wrapper.get('[data-test=new-api-key] input').element as HTMLInputElement).value).toBe(KEY)
  })
})

describe('with a key', () => {
  const withKey = (app: ReturnType<typeof useAppStore>) => {
    app.authTokenFull = KEY
    app.authTokenMasked = 'tk_l...cdef'
  }

  it('shows only the masked key and a text button to the key page on the current host', async () => {
    const { wrapper, app } = await openSettings('/settings', withKey)
    double.on('opener|open-url', () => null)
    expect(wrapper.get('[data-test=masked-key]').text()).toBe('tk_l...cdef')
    expect(wrapper.html()).not.toContain(KEY)
    expect(wrapper.text()).not.toContain('Not set')
    app.customApiHost = 'https://localhost:3000'
    app.serverMode = 'custom'
    await wrapper.get('[data-test=find-api-key]').trigger('click')
    await settle()
    expect(double.callsOf('opener|open-url').map((call) => call.args)).toEqual([
      { url: 'https://localhost:3000/settings/my-settings?action=copyApiKey' },
    ])
    expect(wrapper.get('[data-test=find-api-key]').classes()).toContain('v-btn--variant-text')
  })

  it('deletes the key at once, without a question', async () => {
    const { wrapper, app } = await openSettings('/settings', withKey)
    const clear = vi.spyOn(app, 'clearAuthToken').mockImplementation(async () => {
      app.authTokenFull = ''
      app.authTokenMasked = ''
    })
    await wrapper.get('[data-test=delete-api-key]').trigger('click')
    await settle()
    expect(clear).toHaveBeenCalledOnce()
    expect(double.callsOf('dialog|message')).toEqual([])
    expect(wrapper.text()).toContain('Not set')
  })

  it.each([
    ['ok', 'ok', 'Connection successful!'],
    ['auth', 'auth', 'Authentication failed — check your API key.'],
    ['unreachable', 'unreachable', 'Server unreachable — check the TESK server address.'],
    [new Error('bridge gone'), 'unreachable', 'Server unreachable — check the TESK server address.'],
  ] as const)('a ping answered %j shows %s', async (answer, result, text) => {
    const { wrapper, app } = await openSettings('/settings', withKey)
    vi.mocked(pingServer).mockReset()
    if (answer instanceof Error) vi.mocked(pingServer).mockRejectedValue(answer)
    else vi.mocked(pingServer).mockResolvedValue(answer)
    await wrapper.get('[data-test=test-connection]').trigger('click')
    await settle()
    expect(pingServer).toHaveBeenCalledWith(app.apiHost, KEY)
    const alert = wrapper.get('[data-test=connection-result]')
    expect(alert.attributes('data-result')).toBe(result)
    expect(alert.text()).toContain(text)
  })
})

describe('the server choice', () => {
  it('shows the custom host field only in custom mode and keeps its text for the next time', async () => {
    const { wrapper, app } = await openSettings('/settings', (store) => {
      store.customApiHost = 'localhost:3000'
    })
    expect(wrapper.find('[data-test=custom-host]').exists()).toBe(false)
    app.serverMode = 'custom'
    await settle()
    const field = () => wrapper.get('[data-test=custom-host] input').element as HTMLInputElement
    expect(field().value).toBe('localhost:3000')
    app.serverMode = 'live'
    await settle()
    app.serverMode = 'custom'
    await settle()
    expect(field().value).toBe('localhost:3000')
  })

  it('logs the custom host when its field loses focus', async () => {
    const { wrapper } = await openSettings('/settings', (store) => {
      store.serverMode = 'custom'
    })
    await wrapper.get('[data-test=custom-host] input').setValue('10.0.0.5:8080')
    await wrapper.get('[data-test=custom-host] input').trigger('blur')
    await settle()
    expect(logLines()).toContain('Custom API host set to 10.0.0.5:8080')
  })
})

describe('file storage', () => {
  it.each([
    [3, 'Removed 3 stale file(s)'],
    [0, 'Everything in sync'],
  ])('a sync that removed %i records says %j', async (removed, text) => {
    const { wrapper } = await openSettings()
    vi.spyOn(useFilesStore(), 'reconcileStoreWithDisk').mockResolvedValue(removed)
    await wrapper.get('[data-test=sync-files]').trigger('click')
    await settle()
    expect(useNotificationsStore().queue.map((item) => [item.color, item.text])).toEqual([['success', text]])
  })

  it('logs a failed sync and shows no message', async () => {
    const { wrapper } = await openSettings()
    vi.spyOn(useFilesStore(), 'reconcileStoreWithDisk').mockRejectedValue('forbidden path: /elsewhere')
    await wrapper.get('[data-test=sync-files]').trigger('click')
    await settle()
    expect(logLines()).toContain('Filesystem sync failed: forbidden path: /elsewhere')
    expect(useNotificationsStore().queue).toEqual([])
  })

  it('takes a chosen folder, keeps the old one when the picker is cancelled, and opens the picker once per click', async () => {
    const { wrapper, app } = await openSettings('/settings', (store) => {
      store.localFileDir = '/home/u/Documents/TESK Helper'
    })
    const answers: (string | null)[] = ['/home/u/Documents/Work', null]
    double.on('dialog|open', () => answers.shift())
    await wrapper.get('[data-test=choose-folder]').trigger('click')
    await settle()
    expect(app.localFileDir).toBe('/home/u/Documents/Work')
    await wrapper.get('[data-test=local-file-dir] input').trigger('click')
    await settle()
    expect(app.localFileDir).toBe('/home/u/Documents/Work')
    expect(double.callsOf('dialog|open').map((call) => call.args)).toEqual([
      { options: { directory: true, defaultPath: '/home/u/Documents/TESK Helper', title: 'Choose local file directory' } },
      { options: { directory: true, defaultPath: '/home/u/Documents/Work', title: 'Choose local file directory' } },
    ])
  })

  it.each([
    ['0', 1],
    ['45', 30],
    ['12', 12],
  ])('a threshold typed as %j becomes %i when the field is left', async (typed, stored) => {
    const { wrapper, app } = await openSettings()
    const input = wrapper.get('[data-test=cleanup-threshold] input')
    await input.trigger('focus')
    await input.setValue(typed)
    await input.trigger('blur')
    await settle()
    expect(app.cleanupThresholdDays).toBe(stored)
  })
})
