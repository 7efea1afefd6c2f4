import type { VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import type { EditingGroup } from '../../stores/fileTypes'
import { actionsDouble, group, provideActions, record, related, type ActionsDouble } from '../home/recordFixtures'
import { mountWithKit, settle, testPinia } from '../testKit'
import JobDetailSheet from './JobDetailSheet.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

// The sheet needs a layout around it, as the page's application frame gives it.
async function mountSheet(initial: EditingGroup | null, actions: ActionsDouble = actionsDouble()) {
  const shown = ref<EditingGroup | null>(initial)
  const closes = ref(0)
  const Host = defineComponent(() => () =>
    h('div', { class: 'v-application' }, [
      h(JobDetailSheet, { group: shown.value, onClose: () => closes.value++ }),
    ]),
  )
  const { VApp } = await import('vuetify/components')
  const App = defineComponent(() => () => h(VApp, null, () => h(Host)))
  wrapper = mountWithKit(App, { pinia: testPinia(), provide: provideActions(actions) })
  await settle()
  return { sheet: wrapper, shown, closes, actions }
}

const sheetElement = () => document.body.querySelector<HTMLElement>('[data-test=detail-sheet]')!
const q = (selector: string) => sheetElement().querySelector<HTMLElement>(selector)
const qa = (selector: string) => [...sheetElement().querySelectorAll<HTMLElement>(selector)]
const names = () => qa('[data-test=related-row] [data-test=file-name]').map((element) => element.textContent!.trim())
const count = () => qa('[data-test=sheet-related] [data-test=count]')[0].textContent!.trim()

function typeInFilter(text: string) {
  const input = q('[data-test=name-filter] input') as HTMLInputElement
  input.value = text
  input.dispatchEvent(new Event('input'))
}

const RELATED = [
  related('site plan.pdf'),
  related('Photos/front.JPG'),
  related('survey.docx'),
  related('prices.xlsx'),
  related('missing/old plan.pdf', { status: 'error', error: 'empty-content', localPath: '' }),
]

describe('related attachments', () => {
  it('narrow by name and type chips, count what is shown, and clear the text with Escape', async () => {
    await mountSheet(group({ supplementary: RELATED }))
    expect(count()).toBe('5')
    typeInFilter('  Plan ')
    await settle()
    expect(names()).toEqual(['site plan.pdf', 'missing/old plan.pdf'])
    expect(count()).toBe('2 / 5')

    q('[data-chip=image]')!.click()
    await settle()
    expect(names()).toEqual([])
    expect(q('[data-test=no-match]')!.textContent).toContain('No files match your filters')

    q('[data-test=name-filter] input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await settle()
    expect((q('[data-test=name-filter] input') as HTMLInputElement).value).toBe('')
    expect(names()).toEqual(['Photos/front.JPG'])
    expect(count()).toBe('1 / 5')
  })

  it('show an unavailable file with its reason and no buttons; double-click opens only the others', async () => {
    const { actions } = await mountSheet(group({ supplementary: RELATED }))
    const rows = qa('[data-test=related-row]')
    const missing = rows[4]
    expect(missing.classList).toContain('unavailable')
    expect(missing.querySelector('.mdi-alert-circle')).not.toBeNull()
    expect(missing.querySelector('[data-test=meta]')!.textContent!.trim()).toBe('empty-content')
    expect(missing.querySelector('[data-test=open]')).toBeNull()
    expect(rows[1].querySelector('[data-test=meta]')!.textContent!.trim()).toBe('JPG')
    missing.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    rows[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    expect(actions.openFile.mock.calls).toEqual([[RELATED[0].id]])
    ;(rows[2].querySelector('[data-test=reveal]') as HTMLElement).click()
    expect(actions.reveal).toHaveBeenCalledWith(RELATED[2].id)
  })

  it('read "File unavailable on server" for a missing file without a reason, and say when there are none', async () => {
    const { shown } = await mountSheet(group({ supplementary: [related('gone.pdf', { status: 'error', localPath: '' })] }))
    expect(q('[data-test=related-row] [data-test=meta]')!.textContent!.trim()).toBe('File unavailable on server')
    shown.value = group({ supplementary: [] })
    await settle()
    expect(q('[data-test=no-related]')!.textContent).toContain('No supplementary files for this record')
    expect(q('[data-test=open-folder]')).toBeNull()
    expect(count()).toBe('0')
  })

  it('keep the filter when the sheet closes and opens for another record', async () => {
    const { shown } = await mountSheet(group({ supplementary: RELATED }))
    typeInFilter('plan')
    q('[data-chip=pdf]')!.click()
    await settle()
    shown.value = null
    await settle()
    shown.value = group({ key: 'Sales/S-2', collection: 'Sales', ref: 'S-2', supplementary: [related('plan.pdf'), related('plan.docx')] })
    await settle()
    expect(names()).toEqual(['plan.pdf'])
    expect(count()).toBe('1 / 2')
  })
})

describe('the editing section', () => {
  it('lists the report and the other edited files with their tags and status, opening idle rows on double-click', async () => {
    const report = record({ mode: 'report', filename: 'Report.docx' })
    const busy = record({ status: 'downloading', filename: '' })
    const locked = record({ filename: 'Open.docx' })
    const { actions } = await mountSheet(group({ report, otherEditing: [busy, locked] }), actionsDouble(new Set([locked.id])))
    expect(q('[data-test=sheet-editing] [data-test=count]')!.textContent!.trim()).toBe('3')
    const rows = qa('[data-test=sheet-editing-row]')
    const text = (row: HTMLElement) => row.textContent!.replace(/\s+/g, '')
    expect(rows.map(text)).toEqual([
      'Report.docxREPORT·Readytoedit',
      'Downloading…EDITING·Downloading…',
      'Open.docxEDITING·Editing',
    ])
    expect(rows[1].querySelector('.v-progress-circular')).not.toBeNull()
    rows[1].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    rows[2].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    expect(actions.openFile.mock.calls).toEqual([[locked.id]])
  })

  it.each(['related-row', 'sheet-editing-row'])('hand a failed double-click open of a %s to the error hook', async (row) => {
    const actions = actionsDouble()
    actions.openFile.mockRejectedValue(new Error('Not allowed to open this path'))
    await mountSheet(group({ report: record({ filename: 'Report.docx' }), supplementary: RELATED }), actions)
    const errorHook = vi.fn()
    wrapper!.vm.$.appContext.config.errorHandler = errorHook
    qa(`[data-test=${row}]`)[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await settle()
    expect(errorHook).toHaveBeenCalledWith(new Error('Not allowed to open this path'), expect.anything(), expect.any(String))
  })

  it('asks to close from its close button', async () => {
    const { closes } = await mountSheet(group())
    expect(q('[data-test=sheet-ref]')!.textContent).toBe('J-17')
    ;(q('[aria-label="Close details"]') as HTMLElement).click()
    expect(closes.value).toBe(1)
  })
})
