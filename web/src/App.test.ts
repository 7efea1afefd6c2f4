import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import App from './App.vue'
import { installBridgeDouble, serveStoreEntries, type BridgeDouble } from './bridge/testing'
import { uiKitConfig } from './plugins/uiKit'
import { appRouter } from './router'
import { useLogStore } from './stores/log'

// The whole frame on the bridge double: the real stores, the real splitter, the placeholder views.
// Loading the UI kit takes seconds on a busy machine, hence the generous limit.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 })

let double: BridgeDouble
let settings: Map<string, unknown>
let wrapper: VueWrapper | null = null
// While set, the settings file's load waits until the test releases it.
let heldLoads: (() => void)[] | null = null

beforeEach(() => {
  double = installBridgeDouble()
  settings = new Map()
  heldLoads = null
  double.on('log|write', () => null)
  double.on('store|load', () => (heldLoads ? new Promise((resolve) => heldLoads!.push(() => resolve(3))) : 3))
  serveStoreEntries(double, settings)
  double.on('store|save', () => null)
  double.on('path|resolve-directory', () => '/home/u/Documents')
  double.on('secure-store|initialize', () => null)
  double.on('secure-store|load-client', () => null)
  double.on('secure-store|get-record', () => null)
  double.on('deep-link|get-current', () => null)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.documentElement.className = ''
  double.uninstall()
})

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await flushPromises()
}

async function mountApp(): Promise<VueWrapper> {
  const router = createRouter({ history: createMemoryHistory(), routes: appRouter.options.routes })
  await router.push('/')
  wrapper = mount(App, { global: { plugins: [createPinia(), router, uiKitConfig] }, attachTo: document.body })
  await settle()
  return wrapper
}

const find = (test: string) => wrapper!.find(`[data-test="${test}"]`)
const logPaneSize = () => Number(/flex-basis: ([\d.]+)%/.exec(find('log-pane').attributes('style') ?? '')?.[1])

async function pressOnHandle(key: string): Promise<void> {
  await find('log-handle').trigger('keydown', { key })
  await settle()
}

function record(level: number, text: string): void {
  const name = ['', 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'][level]
  double.emit('log://log', { level, message: `[2026-12-14][15:29:05][${name}][helper] ${text}` })
}

describe('start-up', () => {
  it('shows the skeleton until the stores are ready, then the routed view', async () => {
    heldLoads = []
    await mountApp()
    expect(find('startup-skeleton').exists()).toBe(true)
    expect(wrapper!.find('[data-view="home"]').exists()).toBe(false)
    // The drawer and the log bar work from the first moment.
    expect(find('drawer').text()).toContain('TESK Helper')
    expect(find('log-bar').text()).toContain('Application Logs')

    const held = heldLoads!
    heldLoads = null
    for (const release of held) release()
    await settle()
    expect(find('startup-skeleton').exists()).toBe(false)
    expect(wrapper!.find('[data-view="home"]').exists()).toBe(true)
  })
})

describe('log pane sizes', () => {
  // Stored size, the size the pane opens at, and what is stored once it has opened.
  it.each<[string, unknown, number, unknown]>([
    ['nothing stored', undefined, 25, 25],
    ['a stored size below the minimum', 10, 25, 25],
    ['a stored size within the limits', 40, 40, 40],
    ['a stored size above the maximum', 70, 60, 60],
  ])('%s', async (_name, stored, opening, storedAfter) => {
    if (stored !== undefined) settings.set('logPanelSize', stored)
    await mountApp()
    expect(logPaneSize()).toBe(0)
    await find('log-bar').trigger('click')
    await settle()
    expect(logPaneSize()).toBe(opening)
    expect(settings.get('logPanelSize')).toBe(storedAfter)
  })

  // Keys on the handle go through the splitter's own arithmetic, as a drag does: the log pane below
  // shrinks by 10 with PageDown and grows by 10 with PageUp.
  it.each<[string, number, string[], number, number]>([
    ['shrinking within the limits is stored', 45, ['PageDown'], 35, 35],
    ['shrinking below the minimum keeps the last size of at least 25', 40, ['PageDown', 'PageDown'], 20, 30],
    ['growing stops at the maximum', 50, ['PageUp', 'PageUp'], 60, 60],
    ['growing stops where the page pane would fall below 30', 55, ['PageUp'], 60, 60],
  ])('%s', async (_name, stored, keys, size, storedAfter) => {
    settings.set('logPanelSize', stored)
    await mountApp()
    await find('log-bar').trigger('click')
    await settle()
    for (const key of keys) await pressOnHandle(key)
    expect(logPaneSize()).toBe(size)
    expect(settings.get('logPanelSize')).toBe(storedAfter)
  })

  it('collapsing stores nothing and the next opening restores the last stored size', async () => {
    settings.set('logPanelSize', 40)
    await mountApp()
    await find('log-bar').trigger('click')
    await settle()
    await pressOnHandle('PageDown')
    await find('log-toggle').trigger('click')
    await settle()
    expect([logPaneSize(), useLogStore().isExpanded, settings.get('logPanelSize')]).toEqual([0, false, 30])
    await find('log-toggle').trigger('click')
    await settle()
    expect(logPaneSize()).toBe(30)
  })
})

describe('log bar', () => {
  it('opens on a click while closed and ignores one while open; its buttons do not reach it', async () => {
    await mountApp()
    await find('log-bar').trigger('click')
    expect(useLogStore().isExpanded).toBe(true)
    await find('log-bar').trigger('click')
    expect(useLogStore().isExpanded).toBe(true)
    // Had the chevron's click reached the bar, the bar would open the panel again at once.
    await find('log-toggle').trigger('click')
    expect(useLogStore().isExpanded).toBe(false)
  })

  it('counts unread warnings and errors only while closed, and opening clears the badge', async () => {
    await mountApp()
    record(4, 'careful')
    record(5, 'broken')
    record(3, 'fine')
    await nextTick()
    expect(find('unread-badge').text()).toBe('2')
    await find('log-bar').trigger('click')
    record(5, 'while open')
    await nextTick()
    expect(find('unread-badge').exists()).toBe(false)
    await find('log-toggle').trigger('click')
    expect(find('unread-badge').exists()).toBe(false)
  })

  it('filters by the level chosen in its menu and stores the choice', async () => {
    await mountApp()
    await find('log-bar').trigger('click')
    record(3, 'an info line')
    record(4, 'a warning')
    await settle()
    expect(find('level-menu').text()).toBe('Info')

    await find('level-menu').trigger('click')
    await settle()
    const items = document.querySelectorAll('[data-test="level-list"] [data-level]')
    expect([...items].map((item) => item.textContent?.trim())).toEqual(['Error', 'Warn', 'Info', 'Debug', 'Trace'])
    expect(document.querySelector('[data-level="info"]')?.classList).toContain('v-list-item--active')
    ;(document.querySelector('[data-test="level-list"] [data-level="warn"]') as HTMLElement).click()
    await settle()

    expect(find('level-menu').text()).toBe('Warn')
    expect(find('log-list').text()).toContain('a warning')
    expect(find('log-list').text()).not.toContain('an info line')
    expect(settings.get('logLevel')).toBe('warn')
  })

  it('clears the log and then says so', async () => {
    await mountApp()
    await find('log-bar').trigger('click')
    record(3, 'something')
    await nextTick()
    await find('clear-logs').trigger('click')
    expect(find('log-list').text()).toBe('No log entries yet.')
    expect(useLogStore().isExpanded).toBe(true)
  })

  it('suppresses text selection in the whole page while a pointer is pressed on it', async () => {
    await mountApp()
    await find('log-bar').trigger('pointerdown')
    expect(document.documentElement.classList).toContain('no-select')
    const selection = new Event('selectstart', { cancelable: true })
    document.dispatchEvent(selection)
    expect(selection.defaultPrevented).toBe(true)

    window.dispatchEvent(new Event('pointerup'))
    expect(document.documentElement.classList).not.toContain('no-select')
    const later = new Event('selectstart', { cancelable: true })
    document.dispatchEvent(later)
    expect(later.defaultPrevented).toBe(false)
  })
})

describe('log list', () => {
  // The web view has a layout; this stand-in has none, so the list's measures are set by hand.
  function measure(list: HTMLElement, scrollHeight: number, clientHeight: number): void {
    Object.defineProperty(list, 'scrollHeight', { configurable: true, value: scrollHeight })
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: clientHeight })
  }

  async function openList(): Promise<HTMLElement> {
    await mountApp()
    await find('log-bar').trigger('click')
    record(3, 'first')
    await settle()
    const list = find('log-list').element as HTMLElement
    measure(list, 1000, 200)
    return list
  }

  it.each<[number, boolean, boolean]>([
    [0, true, false],
    [3, true, false],
    [4, false, false],
    [792, false, false],
    [793, false, true],
  ])('scrolled to %i: at top %s, following the end %s', async (offset, atTop, atBottom) => {
    const list = await openList()
    list.scrollTop = offset
    list.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(find('log-bar').classes('shadowed')).toBe(!atTop)
    expect(find('scroll-to-end').attributes('disabled') !== undefined).toBe(atBottom)
  })

  it('follows new entries only while at the end, and "Scroll to end" resumes it', async () => {
    const list = await openList()
    list.scrollTop = 100
    list.dispatchEvent(new Event('scroll'))
    record(3, 'second')
    await settle()
    expect(list.scrollTop).toBe(100)

    await find('scroll-to-end').trigger('click')
    expect(list.scrollTop).toBe(1000)
    measure(list, 1200, 200)
    record(3, 'third')
    await settle()
    expect(list.scrollTop).toBe(1200)
  })

  it('shows each entry with its time, source and message', async () => {
    await mountApp()
    await find('log-bar').trigger('click')
    record(5, 'it broke')
    await settle()
    const row = find('log-list').find('[data-level="error"]')
    expect(row.text()).toMatch(/^\d\d:\d\d:\d\d [AP]M\s*\[system\]\s*it broke$/)
  })
})
