import type { VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import type { CheckedOutFile, FileStatus } from '../../stores/fileTypes'
import { mountWithKit, settle, testPinia } from '../testKit'
import RecordCard from './RecordCard.vue'
import { actionsDouble, group, provideActions, record, related, type ActionsDouble } from './recordFixtures'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function mountCard(props: ReturnType<typeof group>, actions: ActionsDouble = actionsDouble()) {
  wrapper = mountWithKit(RecordCard, { pinia: testPinia(), props: { group: props }, provide: provideActions(actions) })
  await settle()
  return { card: wrapper, actions }
}

const disabled = (element: { attributes(name: string): string | undefined }) => element.attributes('disabled') !== undefined

describe('the report tile', () => {
  // status, locked: chip text (null when busy), send back shown/enabled, edit enabled, edit in progress
  const cases: [FileStatus, boolean, string | null, 'enabled' | 'disabled' | 'absent', boolean, boolean][] = [
    ['ready', false, 'Ready to edit', 'enabled', true, false],
    ['ready', true, 'Editing', 'disabled', true, false],
    ['downloading', false, null, 'disabled', false, true],
    ['opening', false, null, 'disabled', false, true],
    ['uploading', false, null, 'disabled', false, false],
    ['discarding', false, null, 'disabled', false, false],
    ['pending-cleanup', false, 'Close file to finish cleanup', 'absent', true, false],
    ['error', false, 'Error', 'enabled', true, false],
    ['error', true, 'Error', 'disabled', true, false],
  ]
  it.each(cases)('%s (locked %s): chip %j, send back %s, edit enabled %s, edit progress %s',
    async (status, locked, chip, sendBack, editEnabled, editProgress) => {
      const report = record({ mode: 'report', status, filename: 'Report.docx' })
      const { card } = await mountCard(group({ report }), actionsDouble(new Set(locked ? [report.id] : [])))
      const tile = card.get('[data-test=report-tile]')
      const chipElement = tile.find('[data-test=status-chip]')
      expect(chipElement.exists() ? chipElement.text() : null).toBe(chip)
      const button = tile.find('[data-test=send-back]')
      expect(button.exists() ? (disabled(button) ? 'disabled' : 'enabled') : 'absent').toBe(sendBack)
      const edit = card.get('[data-test=edit-report]')
      expect(!disabled(edit)).toBe(editEnabled)
      expect(edit.classes('v-btn--loading')).toBe(editProgress)
      expect(tile.classes('busy')).toBe(['downloading', 'opening', 'uploading', 'discarding'].includes(status))
    })

  it('names a report without a file name "Downloading…" and leaves out its age', async () => {
    const { card } = await mountCard(group({ report: record({ mode: 'report', status: 'downloading', filename: '' }) }))
    expect(card.get('[data-test=report-tile] [data-test=file-name]').text()).toBe('Downloading…')
    expect(card.get('[data-test=report-tile]').text()).not.toContain('checked out')
  })

  it('shows the age and the error text of a failed send back, and sends back by id and name', async () => {
    const report = record({
      mode: 'report',
      status: 'error',
      filename: 'Report.docx',
      error: 'Authentication failed — check your API key',
      checkedOutAt: new Date(Date.now() - 3 * 3_600_000).toISOString(),
    })
    const { card, actions } = await mountCard(group({ report }))
    const tile = card.get('[data-test=report-tile]')
    expect(tile.text()).toMatch(/·\s*checked out 3h ago/)
    expect(tile.get('[data-test=error-text]').text()).toBe('Authentication failed — check your API key')
    expect(tile.classes()).toContain('tone-error')
    await tile.get('[data-test=send-back]').trigger('click')
    expect(actions.sendBack).toHaveBeenCalledWith(report.id, 'Report.docx')
    await card.get('[data-test=edit-report]').trigger('click')
    expect(actions.openFile).toHaveBeenCalledWith(report.id)
  })
})

describe('the "Also editing" rows', () => {
  const row = (card: VueWrapper, file: CheckedOutFile) =>
    card.findAll('[data-test=editing-row]').find((element) => element.text().includes(file.filename))!

  it('keep only the edit button while pending clean-up, and refuse send back and discard while locked', async () => {
    const pending = record({ status: 'pending-cleanup', filename: 'pending.xlsx' })
    const locked = record({ status: 'ready', filename: 'open.docx' })
    const free = record({ status: 'ready', filename: 'free.docx' })
    const { card } = await mountCard(group({ otherEditing: [pending, locked, free] }), actionsDouble(new Set([locked.id])))
    expect(row(card, pending).find('[data-test=send-back]').exists()).toBe(false)
    expect(row(card, pending).find('[data-test=discard]').exists()).toBe(false)
    expect(disabled(row(card, pending).get('[data-test=edit]'))).toBe(false)
    expect(disabled(row(card, locked).get('[data-test=send-back]'))).toBe(true)
    expect(disabled(row(card, locked).get('[data-test=discard]'))).toBe(true)
    expect(row(card, locked).get('[data-test=status-chip]').text()).toBe('Editing')
    expect(row(card, free).find('[data-test=status-chip]').exists()).toBe(false)
    expect(disabled(row(card, free).get('[data-test=discard]'))).toBe(false)
  })

  it('show their buttons on hover beside a report, always on a busy or pending row', async () => {
    const idle = record({ filename: 'idle.docx' })
    const busy = record({ status: 'uploading', filename: 'busy.docx' })
    const { card } = await mountCard(group({ otherEditing: [idle, busy] }))
    expect(card.text()).toContain('Also editing')
    expect(row(card, idle).classes('buttons-always')).toBe(false)
    expect(row(card, busy).classes('buttons-always')).toBe(true)
  })

  it('make up a card without a report: no heading, buttons always shown, no details link', async () => {
    const first = record({ srcCollection: 'company', filename: 'letterhead.docx' })
    const second = record({ srcCollection: 'company', filename: 'price list.xlsx' })
    const { card, actions } = await mountCard(
      group({ key: 'Company/Files', collection: 'Company', ref: 'Files', report: null, otherEditing: [first, second] }),
    )
    expect(card.text()).not.toContain('Also editing')
    expect(card.findAll('[data-test=editing-row]').every((element) => element.classes('buttons-always'))).toBe(true)
    expect(card.find('[data-test=details-link]').exists()).toBe(false)
    await row(card, second).get('[data-test=discard]').trigger('click')
    expect(actions.discard).toHaveBeenCalledWith(second.id, 'price list.xlsx')
    await row(card, second).get('[data-test=send-back]').trigger('click')
    expect(actions.sendBack).toHaveBeenCalledWith(second.id, 'price list.xlsx')
  })
})

describe('the card menu', () => {
  async function choose(card: VueWrapper, item: string) {
    await card.get('[data-test=card-menu]').trigger('click')
    await settle()
    const entry = document.body.querySelector<HTMLElement>(`[data-test=${item}]`)
    expect(entry).not.toBeNull()
    entry!.click()
    await settle()
  }

  it.each([
    ['view-in-tesk', 'openWebPage', ['https://app.tesk.example/valuations/J-17']],
    ['discard-all', 'discardAll', ['Valuations/J-17', 'Valuations J-17']],
  ] as const)('%s calls %s with %j', async (item, action, args) => {
    const { card, actions } = await mountCard(group())
    await choose(card, item)
    expect(actions[action]).toHaveBeenCalledWith(...args)
  })

  it('reveals the report, or the first edited file when there is none, and offers no web page without a URL', async () => {
    const report = record({ mode: 'report' })
    const { card, actions } = await mountCard(group({ report }))
    await choose(card, 'open-in-files')
    expect(actions.reveal).toHaveBeenCalledWith(report.id)
    wrapper!.unmount()

    const first = record()
    const other = await mountCard(group({ report: null, otherEditing: [first, record()], webUrl: undefined }))
    await choose(other.card, 'open-in-files')
    expect(other.actions.reveal).toHaveBeenCalledWith(first.id)
    expect(document.body.querySelector('[data-test=view-in-tesk]')).toBeNull()
  })
})

describe('the details link', () => {
  it.each([
    ['View record details', [], 'mdi-paperclip'],
    ['1 related file', [related('plan.pdf')], 'mdi-paperclip'],
    ['3 related files — some unavailable', [related('a.pdf'), related('b.jpg'), related('c.docx', { status: 'error' })], 'mdi-alert'],
  ])('reads %j', async (text, supplementary, icon) => {
    const { card, actions } = await mountCard(group({ supplementary }))
    const link = card.get('[data-test=details-link]')
    expect(link.text().replace(/\s+/g, ' ').trim()).toBe(text)
    expect(link.find(`.${icon}`).exists()).toBe(true)
    expect(link.classes('has-unavailable')).toBe(icon === 'mdi-alert')
    await link.trigger('click')
    expect(actions.showDetails).toHaveBeenCalledWith('Valuations/J-17')
  })

  it('explains the unavailable note in its tooltip and opens the attachments folder', async () => {
    const theGroup = group({ supplementary: [related('a.pdf'), related('gone.pdf', { status: 'error' })] })
    const { card, actions } = await mountCard(theGroup)
    await card.get('[data-test=unavailable-note]').trigger('mouseenter')
    await new Promise((resolve) => setTimeout(resolve, 300))
    await settle()
    expect(document.body.textContent).toContain('1 attachment(s) could not be downloaded.')
    await card.get('[data-test=open-attachments]').trigger('click')
    expect(actions.openAttachmentsFolder).toHaveBeenCalledWith(theGroup)
  })
})
