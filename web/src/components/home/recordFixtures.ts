// Records and groups for the component tests. Test helper only.
import { vi } from 'vitest'
import type { CheckedOutFile, EditingGroup } from '../../stores/fileTypes'
import { RECORD_ACTIONS, type RecordActions } from './recordActions'

let nextId = 1

export function record(fields: Partial<CheckedOutFile> = {}): CheckedOutFile {
  const id = `r${nextId++}`
  return {
    id,
    attachmentId: `a-${id}`,
    localPath: `/home/u/Documents/TESK Helper/Valuations/J-17/Editing/${id}.docx`,
    filename: `${id}.docx`,
    mimetype: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    srcCollection: 'jobs',
    srcRef: 'J-17',
    srcHost: 'app.tesk.example',
    mode: 'attachment',
    isPrimary: true,
    checkedOutAt: new Date(Date.now() - 5 * 60_000).toISOString(),
    status: 'ready',
    ...fields,
  }
}

export function related(filename: string, fields: Partial<CheckedOutFile> = {}): CheckedOutFile {
  return record({ filename, mimetype: '', isPrimary: false, srcHost: undefined, attachmentId: '', ...fields })
}

export function group(fields: Partial<EditingGroup> = {}): EditingGroup {
  const report = fields.report === undefined ? record({ mode: 'report', filename: 'Valuation report.docx' }) : fields.report
  const otherEditing = fields.otherEditing ?? []
  return {
    key: 'Valuations/J-17',
    collection: 'Valuations',
    ref: 'J-17',
    address: '12 Harbour Street, Wellington',
    webUrl: 'https://app.tesk.example/valuations/J-17',
    supplementary: [],
    ...fields,
    report,
    otherEditing,
    totalEditing: (report ? 1 : 0) + otherEditing.length,
  }
}

export type ActionsDouble = { [K in keyof RecordActions]: ReturnType<typeof vi.fn> } & RecordActions

/** Actions that record their calls; `locked` lists the ids whose lock file is present. */
export function actionsDouble(locked: Set<string> = new Set()): ActionsDouble {
  const resolved = () => vi.fn(async () => {})
  return {
    isLocked: vi.fn((id: string) => locked.has(id)),
    openFile: resolved(),
    sendBack: resolved(),
    discard: resolved(),
    discardAll: resolved(),
    reveal: resolved(),
    openAttachmentsFolder: resolved(),
    openWebPage: resolved(),
    showDetails: vi.fn(),
  } as ActionsDouble
}

export const provideActions = (actions: RecordActions) => ({ [RECORD_ACTIONS as symbol]: actions })
