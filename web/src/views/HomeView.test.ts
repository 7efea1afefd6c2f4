import { config, type VueWrapper } from '@vue/test-utils'
import type { ComponentPublicInstance } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { record, related } from '../components/home/recordFixtures'
import { inApp, mountWithKit, settle, testPinia, testRouter } from '../components/testKit'
import { useAppStore } from '../stores/app'
import type { CheckedOutFile, EditingGroup } from '../stores/fileTypes'
import { confirmDiscardAll, confirmSendBack, useFilesStore } from '../stores/files'
import HomeView from './HomeView.vue'

type FilesStore = ReturnType<typeof useFilesStore>

vi.mock('../stores/files', async (original) => ({
  ...(await original<typeof import('../stores/files')>()),
  confirmSendBack: vi.fn(),
  confirmDiscard: vi.fn(),
  confirmDiscardAll: vi.fn(),
}))

let double: BridgeDouble
let wrapper: VueWrapper | undefined

// Names every component that redraws, and the group of each card that does.
const redrawn: string[] = []
config.global.mixins = [
  {
    beforeUpdate(this: ComponentPublicInstance<{ group?: EditingGroup }>) {
      const name = this.$.type.name ?? this.$.type.__name ?? ''
      redrawn.push(name === 'RecordCard' ? `${name} ${this.group?.key}` : name)
    },
  },
]

beforeEach(() => {
  double = installBridgeDouble()
  double.on('log|write', () => null)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  double.uninstall()
  vi.clearAllMocks()
})

async function openHome(records: CheckedOutFile[], { key = true } = {}) {
  const pinia = testPinia()
  const app = useAppStore()
  if (key) app.authTokenMasked = 'tk_l...cdef'
  const files = useFilesStore()
  files.files = records
  const router = testRouter()
  await router.push('/')
  wrapper = mountWithKit(inApp(HomeView), { pinia, router })
  await settle()
  return { home: wrapper, app, files, router }
}

const sheetOpen = () => document.body.querySelector('[data-test=detail-sheet]')?.classList.contains('v-navigation-drawer--active')

describe('content states', () => {
  it('invites to set a key whatever is checked out, and still counts the files', async () => {
    const { home, router } = await openHome([record(), record({ srcRef: 'J-18' })], { key: false })
    expect(home.get('[data-test=subtitle]').text()).toBe('2 files across 2 records')
    expect(home.find('[data-test=onboarding]').exists()).toBe(true)
    expect(home.find('[data-test=record-card]').exists()).toBe(false)
    await home.get('[data-test=go-to-settings]').trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe('/settings?highlight=api-key')
  })

  it('shows the empty box with a key and no records, and one card per record otherwise', async () => {
    const { home, files } = await openHome([])
    expect(home.get('[data-test=empty]').text()).toContain('Nothing checked out')
    files.files = [record({ mode: 'report' }), record({ srcRef: 'J-18' }), related('plan.pdf')]
    await settle()
    await new Promise((resolve) => setTimeout(resolve, 200))
    expect(home.findAll('[data-test=record-card]').map((card) => card.attributes('data-group'))).toEqual([
      'Valuations/J-17',
      'Valuations/J-18',
    ])
  })
})

describe('one record changing', () => {
  it.each([
    ['its status', (files: FilesStore, id: string) => {
      files.files = files.files.map((file) => (file.id === id ? { ...file, status: 'uploading' } : file))
    }, 'uploading', null],
    ['its lock file', (files: FilesStore, id: string) => {
      files.lockedFileIds = new Set([id])
    }, 'ready', 'Editing'],
  ])('%s: redraws its own card only, not the grid or the other cards', async (_, change, status, chip) => {
    const records = ['J-1', 'J-2', 'J-3'].map((ref) => record({ srcRef: ref, mode: 'report' }))
    const { home, files } = await openHome(records)
    await new Promise((resolve) => setTimeout(resolve, 200))
    expect(home.findAll('[data-test=record-card]')).toHaveLength(3)
    redrawn.length = 0

    change(files, records[1].id)
    await settle()

    const tile = home.findAll('[data-test=report-tile]')[1]
    expect(tile.attributes('data-status')).toBe(status)
    const shownChip = tile.find('[data-test=status-chip]')
    expect(shownChip.exists() ? shownChip.text() : null).toBe(chip)
    expect(redrawn.filter((name) => name.startsWith('RecordCard '))).toEqual(['RecordCard Valuations/J-2'])
    // The view and its grid (the test kit's stand-in for the transition group) stay as they were.
    expect(redrawn.filter((name) => ['HomeView', 'transition-group'].includes(name))).toEqual([])
  })
})

describe('confirmations', () => {
  it('sends back only after a yes', async () => {
    const report = record({ mode: 'report', filename: 'Report.docx' })
    const { home, files } = await openHome([report])
    const sendBack = vi.spyOn(files, 'sendBack').mockResolvedValue()
    vi.mocked(confirmSendBack).mockResolvedValueOnce(false).mockResolvedValueOnce(true)
    await home.get('[data-test=report-tile] [data-test=send-back]').trigger('click')
    await settle()
    expect(sendBack).not.toHaveBeenCalled()
    await home.get('[data-test=report-tile] [data-test=send-back]').trigger('click')
    await settle()
    expect(confirmSendBack).toHaveBeenLastCalledWith('Report.docx')
    expect(sendBack).toHaveBeenCalledWith(report.id)
  })

  it('closes the open sheet after "Discard all" of its record', async () => {
    const report = record({ mode: 'report' })
    const { home, files } = await openHome([report, related('plan.pdf')])
    vi.spyOn(files, 'discardGroup').mockImplementation(async () => {})
    vi.mocked(confirmDiscardAll).mockResolvedValue(true)
    await home.get('[data-test=details-link]').trigger('click')
    await settle()
    expect(sheetOpen()).toBe(true)
    await home.get('[data-test=card-menu]').trigger('click')
    await settle()
    document.body.querySelector<HTMLElement>('[data-test=discard-all]')!.click()
    await settle()
    expect(confirmDiscardAll).toHaveBeenCalledWith('Valuations J-17')
    expect(files.discardGroup).toHaveBeenCalledWith('Valuations/J-17')
    expect(sheetOpen()).toBe(false)
  })

  it('closes the sheet by itself when its record leaves the list', async () => {
    const { home, files } = await openHome([record({ mode: 'report' })])
    await home.get('[data-test=details-link]').trigger('click')
    await settle()
    expect(sheetOpen()).toBe(true)
    files.files = []
    await settle()
    expect(sheetOpen()).toBe(false)
  })
})
