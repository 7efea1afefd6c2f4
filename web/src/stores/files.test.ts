import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { AppError, AUTH_FAILED_MESSAGE, ErrorCode } from '../services/api'
import * as api from '../services/api'
import { useAppStore } from './app'
import type { CheckedOutFile, EditRequest } from './fileTypes'
import { confirmDiscard, confirmDiscardAll, confirmSendBack, useFilesStore } from './files'
import { listNotSavedMessage } from './files/editRequest'
import { fingerprintOf } from './files/releasedCopies'
import { installFakeShell, type FakeShell } from './files/testing'
import { useNotificationsStore } from './notifications'

vi.mock('../services/api', async (original) => ({
  ...(await original<typeof import('../services/api')>()),
  downloadAttachment: vi.fn(),
  uploadAttachment: vi.fn(),
  unlockAttachment: vi.fn(),
}))
const downloadAttachment = vi.mocked(api.downloadAttachment)
const uploadAttachment = vi.mocked(api.uploadAttachment)
const unlockAttachment = vi.mocked(api.unlockAttachment)

const ROOT = '/D/TESK Helper'
const EDITING = `${ROOT}/Valuations/J1/Editing`
const ATTACHMENTS = `${ROOT}/Valuations/J1/Attachments`
const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'
const HOST = '127.0.0.1:8000'
const text = (value: string) => new TextEncoder().encode(value)

let double: BridgeDouble
let shell: FakeShell
let archiveCalls: { url: string; destDir: string }[]

function request(id: string, fields: Partial<EditRequest> = {}): EditRequest {
  return { host: HOST, coll: 'jobs', ref: 'J1', id, mode: 'attachment', ...fields }
}

function record(fields: Partial<CheckedOutFile>): CheckedOutFile {
  return {
    id: crypto.randomUUID(),
    attachmentId: '1',
    localPath: `${EDITING}/r.docx`,
    filename: 'r.docx',
    mimetype: DOCX,
    srcCollection: 'jobs',
    srcRef: 'J1',
    srcHost: HOST,
    mode: 'attachment',
    isPrimary: true,
    checkedOutAt: new Date().toISOString(),
    status: 'ready',
    ...fields,
  }
}

function putFile(path: string, content = 'x') {
  for (let parent = path.slice(0, path.lastIndexOf('/')); parent; parent = parent.slice(0, parent.lastIndexOf('/'))) {
    shell.folders.add(parent)
  }
  shell.files.set(path, text(content))
}

// The editor: opening an office document makes its lock file, as LibreOffice does.
function editorLocksOnOpen() {
  double.on('opener|open-path', (args) => {
    const path = (args as { path: string }).path
    shell.opened.push(path)
    const slash = path.lastIndexOf('/')
    shell.files.set(`${path.slice(0, slash)}/.~lock.${path.slice(slash + 1)}#`, text('lock'))
    return null
  })
}

function serveAttachment(name: string, content: string, mimetype = DOCX) {
  downloadAttachment.mockImplementation(async () => ({ data: text(content), filename: name, mimetype }))
}

async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0))
}

function storeWith(records: CheckedOutFile[]) {
  const store = useFilesStore()
  store.files = records
  return store
}

// A store's clean-up poll that a test leaves running would act on the next tests' disk and bridge.
let realIntervals: ReturnType<typeof setInterval>[] = []
const realSetInterval = globalThis.setInterval

beforeEach(() => {
  vi.spyOn(globalThis, 'setInterval').mockImplementation(((...args: Parameters<typeof setInterval>) => {
    const handle = realSetInterval(...args)
    realIntervals.push(handle)
    return handle
  }) as typeof setInterval)
  setActivePinia(createPinia())
  double = installBridgeDouble()
  shell = installFakeShell(double)
  archiveCalls = []
  double.on('download_and_extract_zip', (args) => {
    archiveCalls.push(args as { url: string; destDir: string })
    return []
  })
  const app = useAppStore()
  app.localFileDir = ROOT
  app.authTokenFull = 'key'
  app.serverMode = 'custom'
  app.customApiHost = HOST
  downloadAttachment.mockReset()
  uploadAttachment.mockReset().mockResolvedValue(undefined)
  unlockAttachment.mockReset().mockResolvedValue(undefined)
  editorLocksOnOpen()
})
afterEach(() => {
  vi.useRealTimers()
  for (const handle of realIntervals) clearInterval(handle)
  realIntervals = []
  vi.mocked(globalThis.setInterval).mockRestore()
  double.uninstall()
})

describe('init and reconciliation', () => {
  it('starts empty without a stored list, and loads a stored one', async () => {
    const store = useFilesStore()
    await store.init()
    expect([store.files, store.fileCount, store.fileGroups, store.editingGroups]).toEqual([[], 0, [], []])
    const stored = [record({ id: 'a' }), record({ id: 'b', isPrimary: false, attachmentId: '' })]
    setActivePinia(createPinia())
    installFakeShell(double, { checkedOutFiles: stored })
    useAppStore().localFileDir = ROOT
    const loaded = useFilesStore()
    await loaded.init()
    expect(loaded.files).toEqual(stored)
    expect(loaded.fileCount).toBe(1)
  })

  it('repairs busy records with their copy, drops records without one, and deletes pending copies', async () => {
    const rows: [Partial<CheckedOutFile>, boolean, 'kept' | 'ready' | 'removed'][] = [
      [{ status: 'uploading', error: 'old' }, true, 'ready'],
      [{ status: 'opening' }, true, 'ready'],
      [{ status: 'discarding' }, false, 'removed'],
      [{ status: 'downloading', localPath: '' }, false, 'removed'],
      [{ status: 'error', localPath: '', isPrimary: false }, false, 'removed'],
      [{ status: 'ready' }, true, 'kept'],
      [{ status: 'error', error: 'Upload failed' }, true, 'kept'],
      [{ status: 'ready' }, false, 'removed'],
      [{ status: 'pending-cleanup' }, true, 'removed'],
    ]
    const records = rows.map(([fields, present], index) => {
      const path = fields.localPath ?? `${EDITING}/f${index}.docx`
      if (present) putFile(path)
      return record({ id: `r${index}`, ...fields, localPath: path })
    })
    const store = storeWith(records)
    expect(await store.reconcileStoreWithDisk()).toBe(rows.filter((row) => row[2] === 'removed').length)
    const expected = rows.flatMap(([, , outcome], index) => {
      if (outcome === 'removed') return []
      const before = records[index]
      return [outcome === 'ready' ? { ...before, status: 'ready', error: undefined } : before]
    })
    expect(store.files).toEqual(expected)
    expect(shell.files.has(`${EDITING}/f8.docx`)).toBe(false)
    expect(shell.saved()).toEqual(JSON.parse(JSON.stringify(expected)))
    expect(shell.logLines()).toContain('INFO Reconciliation removed 5 stale file(s)')
  })

  it('saves nothing when it only repaired, and keeps a pending copy it cannot delete', async () => {
    putFile(`${EDITING}/a.docx`)
    putFile(`${EDITING}/b.docx`)
    shell.undeletable.add(`${EDITING}/b.docx`)
    const store = storeWith([
      record({ id: 'a', localPath: `${EDITING}/a.docx`, status: 'uploading' }),
      record({ id: 'b', localPath: `${EDITING}/b.docx`, status: 'pending-cleanup' }),
    ])
    expect(await store.reconcileStoreWithDisk()).toBe(0)
    expect(store.files.map((file) => file.status)).toEqual(['ready', 'pending-cleanup'])
    expect(shell.saved()).toBeUndefined()
  })
})

describe('start-up over many records', () => {
  // Holds every answer to `cmd` until released, so a test sees how many calls wait side by side.
  function holdAnswers(cmd: string) {
    const answer = double.handlerOf(cmd)!
    const held: (() => void)[] = []
    double.on(cmd, (args, options) => new Promise((resolve) => {
      held.push(() => resolve(Promise.resolve().then(() => answer(args, options))))
    }))
    return { waiting: () => held.length, releaseLastFirst: () => held.splice(0).reverse().forEach((go) => go()) }
  }
  const inFolder = (index: number, fields: Partial<CheckedOutFile> = {}) =>
    record({ id: `r${index}`, localPath: `${ROOT}/Valuations/J${index}/Editing/r.docx`, ...fields })

  it('tests every copy at once and saves the list once', async () => {
    const records = [inFolder(0), inFolder(1), inFolder(2)]
    putFile(records[0].localPath)
    putFile(records[2].localPath)
    const store = storeWith(records)
    const exists = holdAnswers('file|exists')
    const savesBefore = double.callsOf('store|save').length
    const reconciled = store.reconcileStoreWithDisk()
    await settle()
    expect(exists.waiting()).toBe(3)
    exists.releaseLastFirst()
    expect(await reconciled).toBe(1)
    expect(store.files.map((file) => file.id)).toEqual(['r0', 'r2'])
    expect(double.callsOf('store|save').length - savesBefore).toBe(1)
  })

  it('starts every folder watch at once and warns of failures in list order', async () => {
    const records = [inFolder(0), inFolder(1), inFolder(2), inFolder(3, { localPath: `${ROOT}/Valuations/J1/Editing/s.docx` })]
    const [failing, working] = [[0, 2], [1]].map((indexes) => indexes.map((index) => `${ROOT}/Valuations/J${index}/Editing`))
    double.on('file|watch', (args) => {
      const folder = (args as { paths: string[] }).paths[0]
      if (failing.includes(folder)) throw `failed to watch path: ${folder}`
      return 7
    })
    const store = storeWith(records)
    const watches = holdAnswers('file|watch')
    const started = store.startLockWatchers()
    await settle()
    // The two documents of J1 share one watch.
    expect(watches.waiting()).toBe(3)
    watches.releaseLastFirst()
    await started
    expect(double.callsOf('file|watch').map((call) => (call.args as { paths: string[] }).paths[0]).sort())
      .toEqual([...failing, ...working].sort())
    expect(shell.logLines().filter((line) => line.startsWith('WARN')))
      .toEqual(failing.map((folder) => `WARN Failed to start watcher for ${folder}: failed to watch path: ${folder}`))
  })
})

describe('groups', () => {
  it('builds one view model per record with primaries, reports and supplementary files', () => {
    const report = record({ id: 'rep', mode: 'report', address: '1 Main St' })
    const other = record({ id: 'oth' })
    const related = record({ id: 'rel', isPrimary: false, attachmentId: '' })
    const company = [record({ id: 'c1', srcCollection: 'company', srcRef: 'X', mode: 'report' }),
      record({ id: 'c2', srcCollection: 'company', srcRef: 'Y' })]
    const template = record({ id: 't', srcCollection: 'templates', srcRef: 'job' })
    const projects = record({ id: 'p', srcCollection: 'projects', srcRef: 'P1' })
    const onlyRelated = record({ id: 'o', srcRef: 'J9', isPrimary: false })
    const store = storeWith([other, ...company, report, related, template, projects, onlyRelated])
    expect(store.fileGroups.map((group) => group.key)).toEqual(
      ['Valuations/J1', 'Company/Files', 'Templates/Valuations', 'Projects/P1', 'Valuations/J9'])
    expect(store.editingGroups).toEqual([
      { key: 'Valuations/J1', collection: 'Valuations', ref: 'J1', webUrl: `https://${HOST}/valuations/J1`,
        report, otherEditing: [other], supplementary: [related], totalEditing: 2 },
      { key: 'Company/Files', collection: 'Company', ref: 'Files', webUrl: `https://${HOST}/settings/company-files`,
        report: null, otherEditing: company, supplementary: [], totalEditing: 2 },
      { key: 'Templates/Valuations', collection: 'Templates', ref: 'Valuations',
        webUrl: `https://${HOST}/settings/report-templates`, report: null, otherEditing: [template], supplementary: [],
        totalEditing: 1 },
      { key: 'Projects/P1', collection: 'Projects', ref: 'P1', report: null, otherEditing: [projects],
        supplementary: [], totalEditing: 1 },
    ])
    expect(store.fileCount).toBe(6)
  })
})

describe('handleEditRequest', () => {
  it('downloads under Editing, opens the file, and adds the archive files and unavailable ones', async () => {
    serveAttachment('report.docx', 'v1')
    double.on('download_and_extract_zip', (args) => {
      archiveCalls.push(args as { url: string; destDir: string })
      putFile(`${ATTACHMENTS}/plans/a.pdf`)
      putFile(`${ATTACHMENTS}/_missing.txt`, 'gone.pdf\t77\tempty-content\nlost.pdf\n')
      return ['plans/a.pdf', '_missing.txt']
    })
    putFile(`${EDITING}/report.docx`, 'someone else')
    const store = useFilesStore()
    await store.handleEditRequest(request('42', { address: '1 Main St' }))
    await settle()

    expect(shell.files.get(`${EDITING}/report (1).docx`)).toEqual(text('v1'))
    expect(shell.files.get(`${EDITING}/report.docx`)).toEqual(text('someone else'))
    expect(shell.opened).toEqual([`${EDITING}/report (1).docx`])
    expect(archiveCalls).toEqual([{ url: `http://${HOST}/api/attachment/helper-zip/jobs/J1`, authToken: 'key',
      destDir: ATTACHMENTS }])
    expect(shell.files.has(`${ATTACHMENTS}/_missing.txt`)).toBe(false)
    expect(store.files.map(({ attachmentId, localPath, filename, isPrimary, status, error, address }) =>
      ({ attachmentId, localPath, filename, isPrimary, status, error, address }))).toEqual([
      { attachmentId: '42', localPath: `${EDITING}/report (1).docx`, filename: 'report (1).docx', isPrimary: true,
        status: 'ready', error: undefined, address: '1 Main St' },
      { attachmentId: '', localPath: `${ATTACHMENTS}/plans/a.pdf`, filename: 'plans/a.pdf', isPrimary: false,
        status: 'ready', error: undefined, address: undefined },
      { attachmentId: '77', localPath: '', filename: 'gone.pdf', isPrimary: false, status: 'error',
        error: 'File on server is empty', address: undefined },
      { attachmentId: '', localPath: '', filename: 'lost.pdf', isPrimary: false, status: 'error',
        error: 'File unavailable on server', address: undefined },
    ])
    expect(store.isLocked(store.files[0].id)).toBe(false)
    expect(shell.watches()).toEqual([EDITING])
    expect((shell.saved() as CheckedOutFile[]).length).toBe(4)
    expect(shell.logLines()).toEqual(expect.arrayContaining([
      'INFO Edit request received: jobs/J1 (42)',
      'INFO Downloaded: report (1).docx',
      'INFO Opening: report (1).docx',
      'DEBUG Open complete: report (1).docx',
      expect.stringMatching(/^DEBUG Supplementary: downloaded and extracted 2 files in \d+ms$/),
      'WARN Supplementary: 2 attachment(s) unavailable on server for jobs/J1',
    ]))
  })

  it.each([
    ['arriving together', async () => {}],
    ['the second while the first downloads', () => settle()],
  ])('takes two links for one attachment %s as one request', async (_, between) => {
    const answers: (() => void)[] = []
    downloadAttachment.mockImplementation(() => new Promise((resolve) => {
      answers.push(() => resolve({ data: text('v1'), filename: 'r.docx', mimetype: DOCX }))
    }))
    const store = useFilesStore()
    const first = store.handleEditRequest(request('42'))
    await between()
    const second = store.handleEditRequest(request('42'))
    await settle()
    answers.forEach((answer) => answer())
    await Promise.all([first, second])
    expect(downloadAttachment).toHaveBeenCalledTimes(1)
    expect(store.files).toHaveLength(1)
    expect(shell.logLines()).toContain('DEBUG Download already in progress for 42, ignoring duplicate request')
  })

  it('fetches one archive for two attachments of one record arriving together, and both files stay apart', async () => {
    downloadAttachment.mockImplementation(async (_host, _key, id) => ({ data: text(id), filename: 'r.docx', mimetype: DOCX }))
    double.on('download_and_extract_zip', async (args) => {
      archiveCalls.push(args as { url: string; destDir: string })
      await settle(5)
      putFile(`${ATTACHMENTS}/a.pdf`)
      return ['a.pdf']
    })
    const store = useFilesStore()
    await Promise.all([store.handleEditRequest(request('1')), store.handleEditRequest(request('2'))])
    await settle(40)
    expect(archiveCalls).toHaveLength(1)
    expect(store.files.filter((file) => !file.isPrimary)).toHaveLength(1)
    expect([shell.files.get(`${EDITING}/r.docx`), shell.files.get(`${EDITING}/r (1).docx`)].map(String).sort())
      .toEqual([String(text('1')), String(text('2'))])
    expect(shell.watches()).toEqual([EDITING])
  })

  it('re-opens a file already checked out and downloads afresh when its copy is gone', async () => {
    putFile(`${EDITING}/r.docx`)
    putFile(`${EDITING}/.~lock.r.docx#`)
    const store = storeWith([record({ id: 'kept', attachmentId: '42', status: 'pending-cleanup' })])
    await store.handleEditRequest(request('42'))
    expect(downloadAttachment).not.toHaveBeenCalled()
    expect(shell.opened).toEqual([`${EDITING}/r.docx`])
    expect(store.files[0].status).toBe('pending-cleanup')

    shell.files.delete(`${EDITING}/r.docx`)
    serveAttachment('r.docx', 'v2')
    await store.handleEditRequest(request('42'))
    expect(store.files.map((file) => [file.id === 'kept', file.status])).toEqual([[false, 'ready']])
  })

  it('keeps a released copy re-opened by its link from its clean-up until the editor has taken it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const copy = `${EDITING}/r.docx`
    putFile(copy, 'sent')
    const store = storeWith([record({ id: 'p', attachmentId: '42', status: 'pending-cleanup',
      ...(await fingerprintOf(text('sent'))) })])
    await store.startLockWatchers()
    // The editor is slow to start: no lock yet when the clean-up polls, nor when the folder stirs.
    double.on('opener|open-path', (args) => void shell.opened.push((args as { path: string }).path))
    const reopening = store.handleEditRequest(request('42'))
    await vi.waitFor(() => expect(shell.opened).toEqual([copy]))
    await vi.advanceTimersByTimeAsync(3000)
    shell.emitWatch(EDITING, [`${EDITING}/.~lock.r.docx#`])
    await settle()
    expect([store.files.map((file) => file.status), shell.files.has(copy)]).toEqual([['pending-cleanup'], true])
    putFile(`${EDITING}/.~lock.r.docx#`)
    await reopening
    await vi.advanceTimersByTimeAsync(3000)
    expect([store.files.map((file) => file.status), shell.files.has(copy)]).toEqual([['pending-cleanup'], true])
  })

  it.each([
    ['no API key', () => { useAppStore().authTokenFull = '' }, request('42'),
      'No API key set. Please configure your API key in Settings.'],
    ['a refused host', () => {}, request('42', { host: 'https://evil.example.com' }), 'Host not allowed: evil.example.com'],
  ])('refuses a request with %s before making anything', async (_, arrange, edit, box) => {
    arrange()
    const store = useFilesStore()
    await store.handleEditRequest(edit)
    expect(shell.dialogs).toEqual([{ message: box, title: 'Error', kind: 'error' }])
    expect([store.files, shell.folders.size, downloadAttachment.mock.calls.length]).toEqual([[], 0, 0])
    expect(useAppStore().customApiHost).toBe(HOST)
  })

  it.each([
    ['a file name that leaves its folder', async () => ({ data: text('x'), filename: '../r.docx', mimetype: DOCX }),
      'The server sent an unsafe file name: ../r.docx'],
    ['a file name with a bidirectional control', async () => ({ data: text('x'), filename: 'invoice\u202excod.exe', mimetype: DOCX }),
      'The server sent an unsafe file name: invoice<U+202E>xcod.exe'],
    ['a file name of an office lock file', async () => ({ data: text('x'), filename: '.~lock.r.docx#', mimetype: DOCX }),
      'The server sent an unsafe file name: .~lock.r.docx#'],
    ['a refused download', async () => { throw new AppError(ErrorCode.FILE_NOT_FOUND, 'File not found on server') },
      'File not found on server'],
    ['a failure without a text', async () => { throw '' }, 'Download failed'],
  ])('marks the record "error" after %s and writes nothing', async (_, download, box) => {
    downloadAttachment.mockImplementation(download)
    const store = useFilesStore()
    await store.handleEditRequest(request('42'))
    expect(store.files.map((file) => [file.status, file.error, file.localPath]))
      .toEqual([['error', box === 'Download failed' ? '' : box, '']])
    expect(shell.dialogs.map((dialog) => dialog.message)).toEqual([box])
    expect([...shell.files.keys()]).toEqual([])
    expect(shell.saved()).toEqual(JSON.parse(JSON.stringify(store.files)))
  })

  it('lets a failure to make the Editing folder reach the caller', async () => {
    double.on('file|mkdir', (args) => Promise.reject(`forbidden path: ${(args as { path: string }).path}`))
    await expect(useFilesStore().handleEditRequest(request('42'))).rejects.toBe(`forbidden path: ${EDITING}`)
  })

  it('never loses a download to a reconciliation or a group discard that runs meanwhile', async () => {
    let answer: () => void = () => {}
    downloadAttachment.mockImplementation(() => new Promise((resolve) => {
      answer = () => resolve({ data: text('v1'), filename: 'r.docx', mimetype: DOCX })
    }))
    const store = useFilesStore()
    const running = store.handleEditRequest(request('42'))
    await settle()
    expect(store.files.map((file) => file.status)).toEqual(['downloading'])
    expect(await store.reconcileStoreWithDisk()).toBe(0)
    await store.discardGroup('Valuations/J1')
    expect(shell.folders.has(EDITING)).toBe(true)
    answer()
    await running
    expect(store.files.map((file) => file.status)).toEqual(['ready'])
    expect(shell.files.get(`${EDITING}/r.docx`)).toEqual(text('v1'))
    expect(unlockAttachment).not.toHaveBeenCalled()
  })

  it('keeps a download that finishes while a reconciliation tests the other copies', async () => {
    const other = record({ id: 'other', localPath: `${ROOT}/Valuations/J9/Editing/o.docx` })
    putFile(other.localPath)
    const answerExists = double.handlerOf('file|exists')!
    let releaseTests = () => {}
    const testsHeld = new Promise<void>((resolve) => { releaseTests = resolve })
    double.on('file|exists', async (args, options) => {
      if ((args as { path: string }).path === other.localPath) await testsHeld
      return answerExists(args, options)
    })
    let answer: () => void = () => {}
    downloadAttachment.mockImplementation(() => new Promise((resolve) => {
      answer = () => resolve({ data: text('v1'), filename: 'r.docx', mimetype: DOCX })
    }))
    const store = storeWith([other])
    const running = store.handleEditRequest(request('42'))
    await settle()
    const reconciled = store.reconcileStoreWithDisk()
    await settle()
    answer()
    await running
    releaseTests()
    expect(await reconciled).toBe(0)
    expect(store.files.map((file) => [file.id === 'other' ? 'other' : 'new', file.status]))
      .toEqual([['other', 'ready'], ['new', 'ready']])
  })

  it.each([
    ['its new record', [1], []],
    ['its downloaded file', [2, 3], [['error', listNotSavedMessage('No space left on device')]]],
  ])('ends a check-out when saving %s fails, so the next link works', async (_, failing, left) => {
    const answerSave = double.handlerOf('store|save')!
    let saves = 0
    double.on('store|save', (args, options) => {
      if (failing.includes(++saves)) throw 'No space left on device'
      return answerSave(args, options)
    })
    serveAttachment('r.docx', 'v1')
    const store = useFilesStore()
    await store.handleEditRequest(request('42'))
    expect(store.files.map((file) => [file.status, file.error])).toEqual(left)
    expect(shell.dialogs.map((dialog) => dialog.message))
      .toEqual([listNotSavedMessage('No space left on device')])
    expect(shell.logLines())
      .toContain(`ERROR Download failed for 42: ${listNotSavedMessage('No space left on device')}`)

    await store.handleEditRequest(request('42'))
    expect(store.files.map((file) => [file.status, file.localPath])).toEqual([['ready', `${EDITING}/r.docx`]])
    expect(shell.opened).toEqual([`${EDITING}/r.docx`])
  })

  it('lets a clean-up of the record folder finish before a new download makes its Editing folder', async () => {
    putFile(`${EDITING}/a.docx`)
    const store = storeWith([record({ id: 'a', localPath: `${EDITING}/a.docx` })])
    const answerReadDir = double.handlerOf('file|read-dir')!
    let listFolders = () => {}
    const listing = new Promise<void>((resolve) => { listFolders = resolve })
    double.on('file|read-dir', async (args, options) => {
      await listing
      return answerReadDir(args, options)
    })
    let answer = () => {}
    downloadAttachment.mockImplementation(() => new Promise((resolve) => {
      answer = () => resolve({ data: text('v1'), filename: 'b.docx', mimetype: DOCX })
    }))
    const discarding = store.discard('a')
    await settle()
    const requesting = store.handleEditRequest(request('43'))
    await settle()
    listFolders()
    await discarding
    await settle()
    answer()
    await requesting
    expect(store.files.map((file) => [file.attachmentId, file.status])).toEqual([['43', 'ready']])
    expect(shell.files.get(`${EDITING}/b.docx`)).toEqual(text('v1'))
    expect(shell.dialogs).toEqual([])
  })

  it('adds nothing from an archive whose record was discarded while it unpacked, and removes its files', async () => {
    let unpack = () => {}
    double.on('download_and_extract_zip', async () => {
      await new Promise<void>((resolve) => { unpack = resolve })
      putFile(`${ATTACHMENTS}/plans/a.pdf`)
      putFile(`${ATTACHMENTS}/_missing.txt`, 'gone.pdf\n')
      return ['plans/a.pdf', '_missing.txt']
    })
    serveAttachment('r.docx', 'v1')
    const store = useFilesStore()
    await store.handleEditRequest(request('42'))
    shell.files.delete(`${EDITING}/.~lock.r.docx#`)
    await store.discard(store.files[0].id)
    unpack()
    await settle(40)
    expect([store.files, [...shell.files.keys()]]).toEqual([[], []])
    // As a discard leaves them: the archive's own subfolder keeps Attachments and the record folder.
    expect(shell.folders.has(EDITING)).toBe(false)
    expect(shell.saved()).toEqual([])
  })

  it('waits 1500 ms after opening a file that is not an office document', async () => {
    vi.useFakeTimers()
    serveAttachment('notes.txt', 'v1', 'text/plain')
    const store = useFilesStore()
    let done = false
    void store.handleEditRequest(request('42')).then(() => { done = true })
    await vi.advanceTimersByTimeAsync(1400)
    expect([store.files[0].status, done]).toEqual(['opening', false])
    await vi.advanceTimersByTimeAsync(200)
    expect([store.files[0].status, done]).toEqual(['ready', true])
  })
})

describe('openFile', () => {
  it('leaves the status that another action set while the file opened', async () => {
    vi.useFakeTimers()
    putFile(`${EDITING}/r.txt`)
    uploadAttachment.mockImplementation(() => new Promise(() => {}))
    const store = storeWith([record({ id: 'p', localPath: `${EDITING}/r.txt`, filename: 'r.txt', mimetype: 'text/plain' })])
    const opening = store.openFile('p')
    await vi.advanceTimersByTimeAsync(100)
    expect(store.files[0].status).toBe('opening')
    void store.sendBack('p')
    await vi.advanceTimersByTimeAsync(2000)
    await opening
    expect(store.files[0].status).toBe('uploading')
  })
})

describe('sendBack', () => {
  it('uploads the bytes on disk, unlocks, deletes the copy and its related files', async () => {
    putFile(`${EDITING}/r.docx`, 'edited')
    putFile(`${ATTACHMENTS}/a.pdf`)
    const store = storeWith([record({ id: 'p', attachmentId: '42' }),
      record({ id: 'rel', isPrimary: false, localPath: `${ATTACHMENTS}/a.pdf`, attachmentId: '' })])
    await store.sendBack('p')
    expect(uploadAttachment).toHaveBeenCalledWith(HOST, 'key', '42', text('edited'), 'r.docx', DOCX)
    expect(unlockAttachment).toHaveBeenCalledWith(HOST, 'key', '42')
    expect([store.files, [...shell.files.keys()], [...shell.folders]]).toEqual([[], [], [ROOT, '/D']])
    expect(useNotificationsStore().queue.map((item) => item.text)).toEqual(['File uploaded and unlocked'])
    expect(shell.saved()).toEqual([])
  })

  it('keeps a copy the editor holds in "pending-cleanup" until its lock file goes', async () => {
    putFile(`${EDITING}/r.docx`, 'edited')
    putFile(`${EDITING}/.~lock.r.docx#`)
    const store = storeWith([record({ id: 'p' })])
    await store.startLockWatchers()
    expect(store.isLocked('p')).toBe(true)
    await store.sendBack('p')
    expect(store.files[0].status).toBe('pending-cleanup')
    expect(useNotificationsStore().queue.map((item) => item.text))
      .toEqual(['Changes uploaded. Close the file to finish cleanup.'])

    shell.files.delete(`${EDITING}/.~lock.r.docx#`)
    shell.emitWatch(EDITING, [`${EDITING}/.~lock.r.docx#`])
    await settle()
    expect([store.files, shell.files.has(`${EDITING}/r.docx`), shell.watches()]).toEqual([[], false, []])
    expect(store.isLocked('p')).toBe(false)
    expect(shell.logLines()).toContain('INFO Auto-cleaned after lock release: r.docx')
    expect(useNotificationsStore().queue.map((item) => item.text)).toContain('r.docx cleaned up')
  })

  it.each([
    ['the upload', uploadAttachment, AUTH_FAILED_MESSAGE],
    ['the unlock', unlockAttachment, 'File not found on server'],
  ])('ends in "error" with the copy kept when %s fails', async (_, failing, message) => {
    failing.mockRejectedValue(new AppError(ErrorCode.AUTH_MISSING, message))
    putFile(`${EDITING}/r.docx`, 'edited')
    const store = storeWith([record({ id: 'p' })])
    await store.sendBack('p')
    expect(store.files.map((file) => [file.status, file.error])).toEqual([['error', message]])
    expect(shell.files.get(`${EDITING}/r.docx`)).toEqual(text('edited'))
    expect(shell.dialogs.map((dialog) => dialog.message)).toEqual([message])
    expect(shell.logLines()).toContain(`ERROR Upload failed for r.docx: ${message}`)
    expect((shell.saved() as CheckedOutFile[])[0].status).toBe('error')
  })

  it('clears the failure of an earlier attempt when a later one succeeds', async () => {
    uploadAttachment.mockRejectedValueOnce(new AppError(ErrorCode.AUTH_MISSING, AUTH_FAILED_MESSAGE))
    putFile(`${EDITING}/r.docx`, 'edited')
    putFile(`${EDITING}/.~lock.r.docx#`)
    const store = storeWith([record({ id: 'p' })])
    await store.sendBack('p')
    expect(store.files[0].error).toBe(AUTH_FAILED_MESSAGE)
    await store.sendBack('p')
    expect(store.files.map((file) => [file.status, file.error])).toEqual([['pending-cleanup', undefined]])
    expect((shell.saved() as CheckedOutFile[])[0]).not.toHaveProperty('error')
  })

  it('does nothing for a record without a copy', async () => {
    const store = storeWith([record({ id: 'p', localPath: '', status: 'error', error: 'x' })])
    await store.sendBack('p')
    expect([store.files[0].status, uploadAttachment.mock.calls.length, shell.saved()]).toEqual(['error', 0, undefined])
  })
})

describe('a copy saved into after its send back', () => {
  const SAVED_AGAIN = 'r.docx changed after it was sent back; send it back again or discard it'
  const LOCK = `${EDITING}/.~lock.r.docx#`

  // Sends the copy back while the editor holds it, then the editor saves `later` (or nothing) and lets go.
  async function sendBackThenRelease(later?: string) {
    putFile(`${EDITING}/r.docx`, 'sent')
    putFile(LOCK)
    const store = storeWith([record({ id: 'p' })])
    await store.startLockWatchers()
    await store.sendBack('p')
    expect(store.files[0].status).toBe('pending-cleanup')
    if (later !== undefined) putFile(`${EDITING}/r.docx`, later)
    shell.files.delete(LOCK)
    return store
  }

  type FilesStore = ReturnType<typeof useFilesStore>
  // The copy is read and hashed outside the page's timers.
  const settled = (store: FilesStore) =>
    vi.waitFor(() => expect(store.files.some((file) => file.status === 'pending-cleanup')).toBe(false))

  const finishers: [string, (store: FilesStore) => Promise<FilesStore>][] = [
    ['the lock release', async (store) => {
      shell.emitWatch(EDITING, [LOCK])
      await settled(store)
      return store
    }],
    ['the poll', async (store) => {
      await vi.advanceTimersByTimeAsync(3000)
      await settled(store)
      return store
    }],
    ['the reconciliation after a restart', async () => {
      setActivePinia(createPinia())
      const disk = shell.files
      shell = installFakeShell(double, { checkedOutFiles: shell.saved() })
      for (const [path, data] of disk) putFile(path, new TextDecoder().decode(data))
      useAppStore().localFileDir = ROOT
      const restarted = useFilesStore()
      await restarted.init()
      await restarted.reconcileStoreWithDisk()
      return restarted
    }],
  ]

  it.each(finishers)('is kept and offered again when %s finds it changed', async (_, finish) => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const store = await finish(await sendBackThenRelease('saved again'))
    expect(store.files.map((file) => [file.status, file.sentSha256])).toEqual([['ready', undefined]])
    expect(shell.files.get(`${EDITING}/r.docx`)).toEqual(text('saved again'))
    expect(useNotificationsStore().queue.map((item) => item.text)).toContain(SAVED_AGAIN)
    expect(shell.logLines()).toContain(`WARN ${SAVED_AGAIN}`)
    expect((shell.saved() as CheckedOutFile[])[0].status).toBe('ready')
  })

  it.each(finishers)('is deleted when %s finds it as it was sent', async (_, finish) => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const store = await finish(await sendBackThenRelease())
    expect([store.files, shell.files.has(`${EDITING}/r.docx`)]).toEqual([[], false])
    expect(shell.logLines().filter((line) => line.includes('changed after'))).toEqual([])
  })

  it('goes whatever it holds once the user discarded it', async () => {
    const store = await sendBackThenRelease()
    putFile(LOCK)
    await store.discardGroup('Valuations/J1')
    putFile(`${EDITING}/r.docx`, 'saved again')
    shell.files.delete(LOCK)
    shell.emitWatch(EDITING, [LOCK])
    await settled(store)
    expect([store.files, shell.files.has(`${EDITING}/r.docx`)]).toEqual([[], false])
  })

  it('is kept when it was saved into while it uploaded', async () => {
    putFile(`${EDITING}/r.txt`, 'sent')
    uploadAttachment.mockImplementation(async () => putFile(`${EDITING}/r.txt`, 'saved meanwhile'))
    const store = storeWith([record({ id: 'p', localPath: `${EDITING}/r.txt`, filename: 'r.txt', mimetype: 'text/plain' })])
    await store.sendBack('p')
    expect(uploadAttachment.mock.calls[0][3]).toEqual(text('sent'))
    expect([store.files[0].status, shell.files.get(`${EDITING}/r.txt`)]).toEqual(['ready', text('saved meanwhile')])
    expect(useNotificationsStore().queue.map((item) => item.text))
      .toEqual(['r.txt changed after it was sent back; send it back again or discard it'])
  })
})

describe('steps that meet over one released copy', () => {
  const COPY = `${EDITING}/r.docx`
  const LOCK = `${EDITING}/.~lock.r.docx#`
  const SAVED_AGAIN = 'r.docx changed after it was sent back; send it back again or discard it'
  type FilesStore = ReturnType<typeof useFilesStore>

  // Runs `meanwhile` when the step makes its first `cmd` call, then answers that call with what it
  // found when it was made: a read has the bytes of the file it opened, whatever lands after.
  function during(cmd: string, meanwhile: () => Promise<unknown>): Promise<void> {
    const answer = double.handlerOf(cmd)!
    let made!: () => void
    const met = new Promise<void>((resolve) => (made = resolve))
    let first = true
    double.on(cmd, async (args, options) => {
      const answered = answer(args, options)
      if (first) {
        first = false
        await meanwhile()
        await settle()
        made()
      }
      return answered
    })
    return met
  }

  // A copy sent back as "sent" while its editor held it; the editor then saves `content` and lets go.
  async function releasedThenClosed(content: string): Promise<FilesStore> {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    putFile(COPY, content)
    putFile(LOCK)
    const store = storeWith([record({ id: 'p', attachmentId: '42', status: 'pending-cleanup',
      ...(await fingerprintOf(text('sent'))) })])
    await store.startLockWatchers()
    shell.files.delete(LOCK)
    return store
  }

  const lockRelease = async () => shell.emitWatch(EDITING, [LOCK])
  const poll = () => vi.advanceTimersByTimeAsync(3000)
  let link: Promise<void> = Promise.resolve()
  const linkOpens = async (store: FilesStore) => {
    serveAttachment('r.docx', 'downloaded afresh')
    link = store.handleEditRequest(request('42'))
  }

  // The editor saves by rename and lets go of the copy, unless it has let go already.
  const editorSavesAndLetsGo = async () => {
    if (!shell.files.has(LOCK)) return
    putFile(COPY, 'saved again')
    shell.files.delete(LOCK)
    shell.emitWatch(EDITING, [LOCK])
  }
  // The editor still holds the copy when the poll comes, and lets go in its own time.
  const pollWhileHeld = async () => {
    putFile(LOCK)
    await poll()
    await settle()
    await editorSavesAndLetsGo()
  }

  // [what meets, what the editor left, the call it meets, the first step, what comes with that call, status, copy]
  const meetings: [string, string, string, () => Promise<unknown>, (store: FilesStore) => Promise<unknown>,
    string[], string | undefined][] = [
    ['the poll comes while the lock release reads a saved copy', 'saved again', 'file|read-file', lockRelease,
      poll, ['ready'], 'saved again'],
    ['the lock release comes while the poll reads a saved copy', 'saved again', 'file|read-file', poll,
      lockRelease, ['ready'], 'saved again'],
    ['a link opens the copy while its clean-up reads it', 'sent', 'file|read-file', lockRelease,
      linkOpens, ['pending-cleanup'], 'sent'],
    ['a link looks for the copy while its clean-up deletes it', 'sent', 'file|remove', lockRelease,
      linkOpens, ['ready'], 'downloaded afresh'],
    ['the editor saves and lets go while the poll reads the copy', 'sent', 'file|read-file', pollWhileHeld,
      editorSavesAndLetsGo, ['ready'], 'saved again'],
  ]

  it.each(meetings)('%s: nothing the user still has is deleted', async (_, left, cmd, first, meanwhile, statuses, copy) => {
    const store = await releasedThenClosed(left)
    const met = during(cmd, () => meanwhile(store))
    await first()
    await met
    await link
    await vi.waitFor(() => expect(store.files.map((file) => file.status)).toEqual(statuses))
    await poll()
    await settle()
    expect(store.files.map((file) => file.status)).toEqual(statuses)
    const onDisk = shell.files.get(copy === 'downloaded afresh' ? `${EDITING}/r.docx` : COPY)
    expect(onDisk && new TextDecoder().decode(onDisk)).toBe(copy)
    if (copy === 'saved again') expect(useNotificationsStore().queue.map((item) => item.text)).toEqual([SAVED_AGAIN])
    if (linkOpens === meanwhile) expect(shell.opened).toEqual([COPY])
  })

  it('keeps what the user saves into a discarded copy after its link opened it again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    putFile(COPY, 'as discarded')
    putFile(LOCK)
    const store = storeWith([record({ id: 'p', attachmentId: '42' })])
    await store.startLockWatchers()
    await store.discardGroup('Valuations/J1')
    expect(store.files.map((file) => [file.status, file.sentSha256])).toEqual([['pending-cleanup', undefined]])
    await store.handleEditRequest(request('42'))
    expect((shell.saved() as CheckedOutFile[])[0]).toMatchObject(await fingerprintOf(text('as discarded')))
    putFile(COPY, 'saved after the link')
    shell.files.delete(LOCK)
    shell.emitWatch(EDITING, [LOCK])
    await vi.waitFor(() => expect(store.files.map((file) => file.status)).toEqual(['ready']))
    expect(shell.files.get(COPY)).toEqual(text('saved after the link'))
    expect(useNotificationsStore().queue.map((item) => item.text)).toContain(SAVED_AGAIN)
  })
})

describe('a pending copy its editor holds at a start', () => {
  const COPY = `${EDITING}/r.docx`
  const LOCK = `${EDITING}/.~lock.r.docx#`
  const OPENED = 'as opened'
  const SAVED_AGAIN = 'r.docx changed after it was sent back; send it back again or discard it'
  type FilesStore = ReturnType<typeof useFilesStore>

  // The start-up sequence up to the clean-up, with the editor holding the copy throughout.
  async function startHeld(fields: Partial<CheckedOutFile>): Promise<FilesStore> {
    putFile(COPY, OPENED)
    putFile(LOCK)
    const store = storeWith([record({ id: 'p', ...fields })])
    await store.reconcileStoreWithDisk()
    await store.startLockWatchers()
    return store
  }

  const starts: [string, () => Promise<FilesStore>][] = [
    ['sent back before the restart', async () =>
      startHeld({ status: 'pending-cleanup', ...(await fingerprintOf(text(OPENED))) })],
    ['released by the start-up clean-up', async () => {
      const store = await startHeld({ checkedOutAt: '2020-01-01T00:00:00.000Z' })
      await store.cleanupOldFiles(5)
      return store
    }],
    ['released by the start-up clean-up and re-opened by its link', async () => {
      const store = await startHeld({ checkedOutAt: '2020-01-01T00:00:00.000Z' })
      await store.cleanupOldFiles(5)
      await store.handleEditRequest(request('1'))
      expect(shell.opened).toEqual([COPY])
      return store
    }],
  ]

  it.each(starts)('%s stays pending and watched, with what it held then', async (_, start) => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const store = await start()
    await vi.advanceTimersByTimeAsync(3000)
    expect([store.files.map((file) => file.status), shell.files.get(COPY), store.isLocked('p'), shell.watches()])
      .toEqual([['pending-cleanup'], text(OPENED), true, [EDITING]])
    expect(store.files[0]).toMatchObject(await fingerprintOf(text(OPENED)))
    expect(vi.getTimerCount()).toBe(1)
  })

  const releases = starts.flatMap(([how, start]) => [
    [how, 'saved into', start, 'saved after the start'] as const,
    [how, 'left as it was', start, undefined] as const,
  ])

  it.each(releases)('%s and then %s is judged when the editor lets go', async (_, __, start, saved) => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const store = await start()
    if (saved !== undefined) putFile(COPY, saved)
    shell.files.delete(LOCK)
    shell.emitWatch(EDITING, [LOCK])
    await vi.waitFor(() => expect(store.files.some((file) => file.status === 'pending-cleanup')).toBe(false))
    const messages = useNotificationsStore().queue.map((item) => item.text)
    if (saved === undefined) {
      expect([store.files, shell.files.has(COPY), messages]).toEqual([[], false, ['r.docx cleaned up']])
      return
    }
    expect(store.files.map((file) => [file.status, file.sentSha256])).toEqual([['ready', undefined]])
    expect([shell.files.get(COPY), messages]).toEqual([text(saved), [SAVED_AGAIN]])
    expect((shell.saved() as CheckedOutFile[])[0].status).toBe('ready')
  })

  it('is left as it was by the clean-up when its copy cannot be read', async () => {
    const store = await startHeld({ checkedOutAt: '2020-01-01T00:00:00.000Z' })
    double.on('file|read-file', (args) => {
      throw `failed to open file at path: ${(args as { path: string }).path}: Permission denied`
    })
    await store.cleanupOldFiles(5)
    expect(store.files.map((file) => [file.status, file.sentSha256])).toEqual([['ready', undefined]])
    expect(shell.files.get(COPY)).toEqual(text(OPENED))
    expect(shell.logLines()).toContain(
      `WARN Kept r.docx as it is: its copy could not be read: failed to open file at path: ${COPY}: Permission denied`)
  })
})

describe('watches after a start', () => {
  it('follow the editor of every primary copy, whatever its status', async () => {
    const rows: [string, Partial<CheckedOutFile>][] = [
      ['ready', { status: 'ready' }],
      ['failed send back', { status: 'error', error: 'Lock service down' }],
      ['pending', { status: 'pending-cleanup' }],
    ]
    const records = rows.map(([id, fields]) => {
      putFile(`${EDITING}/${id}.docx`)
      putFile(`${EDITING}/.~lock.${id}.docx#`)
      return record({ id, localPath: `${EDITING}/${id}.docx`, filename: `${id}.docx`, ...fields })
    })
    putFile(`${ATTACHMENTS}/a.docx`)
    const related = record({ id: 'related', isPrimary: false, mimetype: '', localPath: `${ATTACHMENTS}/a.docx` })
    const store = storeWith([...records, related])
    await store.reconcileStoreWithDisk()
    await store.startLockWatchers()
    expect(shell.watches()).toEqual([EDITING])
    expect(rows.map(([id]) => store.isLocked(id))).toEqual(rows.map(() => true))

    shell.files.delete(`${EDITING}/.~lock.failed send back.docx#`)
    shell.emitWatch(EDITING, [`${EDITING}/.~lock.failed send back.docx#`])
    await settle()
    expect(store.isLocked('failed send back')).toBe(false)
  })
})

describe('discard', () => {
  it('refuses while the editor holds the file, after releasing the lock, and keeps the status', async () => {
    putFile(`${EDITING}/r.docx`)
    putFile(`${EDITING}/~$r.docx`)
    const store = storeWith([record({ id: 'p', attachmentId: '42' })])
    await store.discard('p')
    expect(unlockAttachment).toHaveBeenCalledWith(HOST, 'key', '42')
    expect([store.files[0].status, shell.files.has(`${EDITING}/r.docx`)]).toEqual(['ready', true])
    expect(shell.dialogs.map((dialog) => dialog.message)).toEqual(['Close the file first, then try discarding again.'])
  })

  it('deletes the copy even when the unlock fails, and removes the empty folders', async () => {
    unlockAttachment.mockRejectedValue(new Error('offline'))
    putFile(`${EDITING}/r.docx`)
    const store = storeWith([record({ id: 'p' })])
    await store.discard('p')
    expect([store.files, [...shell.folders]]).toEqual([[], [ROOT, '/D']])
    expect(shell.logLines()).toContain('INFO Discarded: r.docx')
  })

  it('turns a copy it cannot delete into "pending-cleanup" that the poll finishes', async () => {
    vi.useFakeTimers()
    putFile(`${EDITING}/r.txt`)
    shell.undeletable.add(`${EDITING}/r.txt`)
    const store = storeWith([record({ id: 'p', localPath: `${EDITING}/r.txt`, filename: 'r.txt', mimetype: 'text/plain' })])
    await store.discard('p')
    expect(store.files[0].status).toBe('pending-cleanup')
    await vi.advanceTimersByTimeAsync(3000)
    expect(store.files).toHaveLength(1)
    shell.undeletable.clear()
    await vi.advanceTimersByTimeAsync(3000)
    expect(store.files).toEqual([])
    expect(shell.logLines()).toContain('INFO Auto-cleaned pending file: r.txt')
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('discardGroup', () => {
  it('leaves an open document pending and removes the rest', async () => {
    putFile(`${EDITING}/r.docx`)
    putFile(`${EDITING}/.~lock.r.docx#`)
    putFile(`${EDITING}/s.docx`)
    putFile(`${ATTACHMENTS}/a.pdf`)
    const store = storeWith([record({ id: 'open' }), record({ id: 's', localPath: `${EDITING}/s.docx` }),
      record({ id: 'rel', isPrimary: false, localPath: `${ATTACHMENTS}/a.pdf`, mimetype: '' }),
      record({ id: 'other', srcRef: 'J2', localPath: `${ROOT}/Valuations/J2/Editing/x.docx` })])
    await store.discardGroup('Valuations/J1')
    expect(store.files.map((file) => [file.id, file.status])).toEqual([['open', 'pending-cleanup'], ['other', 'ready']])
    expect(useNotificationsStore().queue.map((item) => item.text))
      .toEqual(['1 file(s) still open. Close them to finish cleanup.'])
    expect(unlockAttachment).toHaveBeenCalledTimes(2)
  })

  it('leaves a document that is being opened for its editor, which may be about to take it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    putFile(`${EDITING}/r.docx`)
    const store = storeWith([record({ id: 'p' })])
    // The editor is slow to start: no lock file yet.
    double.on('opener|open-path', (args) => void shell.opened.push((args as { path: string }).path))
    const opening = store.openFile('p')
    await vi.waitFor(() => expect(shell.opened).toEqual([`${EDITING}/r.docx`]))
    await store.discardGroup('Valuations/J1')
    expect([store.files.map((file) => file.status), shell.files.has(`${EDITING}/r.docx`)])
      .toEqual([['pending-cleanup'], true])
    await vi.advanceTimersByTimeAsync(9000)
    await opening
    await vi.waitFor(() => expect(store.files).toEqual([]))
    expect(shell.files.has(`${EDITING}/r.docx`)).toBe(false)
  })
})

describe('cleanupOldFiles', () => {
  it('releases and deletes records older than the limit, exactly the limit stays', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-10T12:00:00.000Z') })
    const limit = 5 * 86_400_000
    const at = (ms: number) => new Date(Date.now() - ms).toISOString()
    putFile(`${EDITING}/old.docx`)
    putFile(`${EDITING}/edge.docx`)
    putFile(`${EDITING}/held.docx`)
    putFile(`${EDITING}/.~lock.held.docx#`)
    const store = storeWith([
      record({ id: 'old', localPath: `${EDITING}/old.docx`, checkedOutAt: at(limit + 1), status: 'error' }),
      record({ id: 'edge', localPath: `${EDITING}/edge.docx`, checkedOutAt: at(limit) }),
      record({ id: 'held', localPath: `${EDITING}/held.docx`, checkedOutAt: at(limit + 1) }),
      record({ id: 'bad', checkedOutAt: 'yesterday' }),
    ])
    await store.cleanupOldFiles(5)
    expect(store.files.map((file) => [file.id, file.status]))
      .toEqual([['edge', 'ready'], ['held', 'pending-cleanup'], ['bad', 'ready']])
    expect(shell.files.has(`${EDITING}/old.docx`)).toBe(false)
    expect(unlockAttachment).toHaveBeenCalledTimes(2)
    expect(shell.logLines()).toContain('INFO Cleaning up 2 stale file(s)')
    expect(useNotificationsStore().queue).toEqual([])
  })

  it('stops the watches of what it removes', async () => {
    putFile(`${EDITING}/old.docx`)
    putFile(`${EDITING}/~$old.docx`)
    const store = storeWith([record({ id: 'old', localPath: `${EDITING}/old.docx`, checkedOutAt: '2020-01-01T00:00:00.000Z' })])
    await store.startLockWatchers()
    expect([shell.watches(), store.isLocked('old')]).toEqual([[EDITING], true])
    shell.files.delete(`${EDITING}/~$old.docx`)
    await store.cleanupOldFiles(5)
    expect([store.files, shell.watches(), store.isLocked('old')]).toEqual([[], [], false])
  })

  it('leaves alone the records that links asked for in this run, also one announced while it runs', async () => {
    const old = '2020-01-01T00:00:00.000Z'
    for (const name of ['a', 'b', 'c']) putFile(`${EDITING}/${name}.docx`)
    const store = storeWith([
      record({ id: 'released', attachmentId: '1', localPath: `${EDITING}/a.docx`, checkedOutAt: old }),
      record({ id: 'announced', attachmentId: '2', localPath: `${EDITING}/b.docx`, checkedOutAt: old }),
      record({ id: 'reopened', attachmentId: '3', localPath: `${EDITING}/c.docx`, filename: 'c.docx', checkedOutAt: old }),
    ])
    await store.handleEditRequest(request('3'))
    // A link that arrives while the first record is released, and waits its turn.
    unlockAttachment.mockImplementation(async () => store.announceEditRequest(request('2')))
    await store.cleanupOldFiles(5)
    expect(store.files.map((file) => file.id)).toEqual(['announced', 'reopened'])
    expect(unlockAttachment.mock.calls.map((call) => call[2])).toEqual(['1'])
    expect([...shell.files.keys()].filter((path) => path.endsWith('.docx')).sort())
      .toEqual([`${EDITING}/b.docx`, `${EDITING}/c.docx`])
  })

  it('logs and saves nothing when nothing is stale', async () => {
    const store = storeWith([record({})])
    await store.cleanupOldFiles(5)
    expect([shell.logLines(), shell.saved()]).toEqual([[], undefined])
  })
})

describe('the host of a record', () => {
  const OTHER = '10.0.0.7:9000'
  const REFUSED = 'Host not allowed: evil.example.com'
  // The action, and whether it reports a failure in the error box.
  const actions: [string, (store: ReturnType<typeof useFilesStore>) => Promise<void>, boolean][] = [
    ['send back', (store) => store.sendBack('p'), true],
    ['discard', (store) => store.discard('p'), true],
    ['discard all', (store) => store.discardGroup('Valuations/J1'), true],
    ['the start-up clean-up', (store) => store.cleanupOldFiles(1), false],
  ]
  const checkedOut = (srcHost: string) =>
    record({ id: 'p', attachmentId: '42', srcHost, checkedOutAt: new Date(Date.now() - 2 * 86_400_000).toISOString() })

  it.each(actions)('%s calls the host the record came from, not the current one', async (action, act) => {
    putFile(`${EDITING}/r.docx`, 'edited')
    const store = storeWith([checkedOut(OTHER)])
    await act(store)
    expect(uploadAttachment.mock.calls.map((call) => call[0])).toEqual(action === 'send back' ? [OTHER] : [])
    expect(unlockAttachment.mock.calls).toEqual([[OTHER, 'key', '42']])
    expect(store.files).toEqual([])
  })

  it.each(actions)('%s keeps the copy with an error when that host is refused now', async (_, act, boxed) => {
    putFile(`${EDITING}/r.docx`, 'edited')
    const store = storeWith([checkedOut('evil.example.com')])
    await act(store)
    expect(store.files.map((file) => [file.status, file.error])).toEqual([['error', REFUSED]])
    expect((shell.saved() as CheckedOutFile[]).map((file) => file.status)).toEqual(['error'])
    expect(shell.files.get(`${EDITING}/r.docx`)).toEqual(text('edited'))
    expect([uploadAttachment.mock.calls.length, unlockAttachment.mock.calls.length]).toEqual([0, 0])
    expect(shell.dialogs.map((dialog) => dialog.message)).toEqual(boxed ? [REFUSED] : [])
  })
})

describe('watch events', () => {
  it('marks a document locked by any lock file and resolves a pending copy deleted by hand', async () => {
    putFile(`${EDITING}/r.pdf`)
    putFile(`${EDITING}/s.docx`)
    const store = storeWith([record({ id: 'pdf', localPath: `${EDITING}/r.pdf`, mimetype: 'application/pdf' }),
      record({ id: 'pend', localPath: `${EDITING}/s.docx`, filename: 's.docx', status: 'pending-cleanup' })])
    shell.undeletable.add(`${EDITING}/s.docx`)
    await store.reconcileStoreWithDisk()
    await store.startLockWatchers()
    expect(shell.watches()).toEqual([EDITING])

    putFile(`${EDITING}/.~lock.r.pdf#`)
    shell.emitWatch(EDITING, [`${EDITING}/.~lock.r.pdf#`])
    await settle()
    expect(store.isLocked('pdf')).toBe(true)

    shell.undeletable.clear()
    shell.files.delete(`${EDITING}/s.docx`)
    shell.emitWatch(EDITING, [`${EDITING}/s.docx`])
    await settle()
    expect(store.files.map((file) => file.id)).toEqual(['pdf'])
    expect(shell.logLines()).toContain('INFO Pending cleanup resolved: s.docx')
  })
})

describe('folder watches', () => {
  it.each([
    ['a link for the copy deleted by hand, then its send back', async (store: ReturnType<typeof useFilesStore>) => {
      serveAttachment('r.docx', 'v2')
      await store.handleEditRequest(request('1'))
      shell.files.delete(`${EDITING}/.~lock.r.docx#`)
      await store.sendBack(store.files[0].id)
    }],
    ['reconciliation', (store: ReturnType<typeof useFilesStore>) => store.reconcileStoreWithDisk()],
  ])('end when %s removes the last record of the folder', async (_, removeAll) => {
    const store = storeWith([record({ id: 'gone', attachmentId: '1' })])
    await store.startLockWatchers()
    expect(shell.watches()).toEqual([EDITING])
    await removeAll(store)
    expect([store.files, shell.watches()]).toEqual([[], []])
  })
})

describe('lock release', () => {
  it('of a document that was not sent back only clears its lock mark', async () => {
    putFile(`${EDITING}/r.docx`)
    putFile(`${EDITING}/~$r.docx`)
    const store = storeWith([record({ id: 'p' })])
    await store.startLockWatchers()
    expect(store.isLocked('p')).toBe(true)
    shell.files.delete(`${EDITING}/~$r.docx`)
    shell.emitWatch(EDITING, [`${EDITING}/~$r.docx`])
    await settle()
    expect([store.isLocked('p'), store.files[0].status, shell.files.has(`${EDITING}/r.docx`)])
      .toEqual([false, 'ready', true])
    expect([shell.saved(), useNotificationsStore().queue]).toEqual([undefined, []])
  })
})

describe('folder actions', () => {
  it('reveal the file and open the record and attachments folders', async () => {
    const store = storeWith([record({ id: 'p' })])
    await store.openFileLocation('p')
    await store.openRecordFolder(store.fileGroups[0])
    await store.openAttachmentsFolder(store.editingGroups[0])
    expect(shell.opened).toEqual([`${EDITING}/r.docx`, `${ROOT}/Valuations/J1`, ATTACHMENTS])
  })
})

describe('confirmations', () => {
  it.each([
    [() => confirmSendBack('r.docx'), 'Send "r.docx" back to TESK? This will upload your changes and unlock the file.',
      'Confirm return', 'info'],
    [() => confirmDiscard('r.docx'), 'Discard "r.docx"? The local copy will be deleted and the file unlocked in TESK.',
      'Confirm discard', 'warning'],
    [() => confirmDiscardAll('jobs J1'),
      'Discard all files for jobs J1? Local copies will be deleted and locked files unlocked.', 'Confirm discard all',
      'warning'],
  ])('raises the window and asks %#', async (ask, message, title, kind) => {
    double.on('dialog|message', () => 'No')
    expect(await ask()).toBe(false)
    expect(double.calls.map((call) => call.cmd).filter((cmd) => /^(window|dialog)\|/.test(cmd))).toEqual(
      ['window|un-minimise', 'window|show', 'window|set-focus', 'dialog|message'])
    expect(double.callsOf('dialog|message')[0].args).toEqual({ message, title, kind, buttons: 'YesNo' })
  })
})
