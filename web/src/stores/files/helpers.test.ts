import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../../bridge/testing'
import { DeleteAttempt, removeEmptyRecordFolders, tryDeleteFile } from './deletion'
import { isUnsafePathPart, isUnsafeServerFileName, uniqueFileName, visibleFileName } from './fileNames'
import { FolderWatchers } from './folderWatchers'
import { parseMissingManifest } from './missingManifest'
import {
  hasOfficeLock,
  isOfficeMimetype,
  officeLockCandidates,
  waitForOfficeLock,
} from './officeLocks'
import { readStoredRecords } from './storedRecords'
import { installFakeShell, type FakeShell } from './testing'

let double: BridgeDouble
let shell: FakeShell
const bytes = (text: string) => new TextEncoder().encode(text)

beforeEach(() => {
  double = installBridgeDouble()
  shell = installFakeShell(double)
})
afterEach(() => double.uninstall())

// Paths ending in "/" are folders; every parent folder is made too.
function disk(paths: string[]) {
  for (const path of paths) {
    const folder = path.endsWith('/') ? path.slice(0, -1) : path.slice(0, path.lastIndexOf('/'))
    for (let parent = folder; parent; parent = parent.slice(0, parent.lastIndexOf('/'))) shell.folders.add(parent)
    if (!path.endsWith('/')) shell.files.set(path, bytes('x'))
  }
}

describe('uniqueFileName', () => {
  it.each([
    ['report.docx', [], 'report.docx'],
    ['a.docx', ['/E/a.docx', '/E/a (1).docx'], 'a (2).docx'],
    ['archive.tar.gz', ['/E/archive.tar.gz'], 'archive.tar (1).gz'],
    ['.profile', ['/E/.profile'], '.profile (1)'],
    ['notes', ['/E/notes'], 'notes (1)'],
  ])('%s among %j gives %s', async (name, existing, expected) => {
    disk(existing)
    expect(await uniqueFileName('/E', name)).toBe(expected)
  })

  it('never hands one name to two callers that ask together', async () => {
    const reserved = new Set<string>()
    const names = await Promise.all([1, 2, 3].map(() => uniqueFileName('/E', 'r.docx', reserved)))
    expect(names).toEqual(['r.docx', 'r (1).docx', 'r (2).docx'])
  })

  it('passes a failed presence test on', async () => {
    double.on('file|exists', () => Promise.reject('forbidden path: /E/r.docx'))
    await expect(uniqueFileName('/E', 'r.docx')).rejects.toBe('forbidden path: /E/r.docx')
  })
})

describe('unsafe names', () => {
  // name, unsafe as a path part of a link, unsafe as a file name from the server
  it.each([
    ['report.docx', false, false],
    ['report..docx', false, false],
    ['Résumé – Ωmega 报告.docx', false, false],
    ['x~$y.docx', false, false],
    ['.~lock.notes', false, false],
    ['..', true, true],
    ['.', true, true],
    ['../report.docx', true, true],
    ['a\\b', true, true],
    ['a/b', true, true],
    ['invoice\u202excod.exe', false, true],
    ['\u001b[31mred.docx', false, true],
    ['tab\there.docx', false, true],
    ['del\u007f.docx', false, true],
    ['c1\u0085.docx', false, true],
    ['\u2066isolate\u2069.docx', false, true],
    ['mark\u200e\u200f.docx', false, true],
    ['arabic\u061cmark.docx', false, true],
    ['~$victim.docx', false, true],
    ['.~lock.victim.docx#', false, true],
  ])('%j: path part %s, server file name %s', (name, unsafePart, unsafeServerName) => {
    expect([isUnsafePathPart(name), isUnsafeServerFileName(name)]).toEqual([unsafePart, unsafeServerName])
  })

  it('shows control characters of a name as code points', () => {
    expect(visibleFileName('a\u202eb\u001b[0m.docx')).toBe('a<U+202E>b<U+001B>[0m.docx')
    expect(visibleFileName('Résumé.docx')).toBe('Résumé.docx')
  })
})

describe('tryDeleteFile', () => {
  it('deletes, and counts an empty path or a missing file as done', async () => {
    disk(['/E/a.docx'])
    expect(await tryDeleteFile('/E/a.docx')).toBe(true)
    expect(shell.files.has('/E/a.docx')).toBe(false)
    expect(await tryDeleteFile('/E/a.docx')).toBe(true)
    expect(await tryDeleteFile('')).toBe(true)
  })

  it.each([
    [DeleteAttempt.Once, 'WARN Could not delete /E/a.docx: failed to remove path: /E/a.docx: Permission denied'],
    [DeleteAttempt.Polling, 'DEBUG Polling: file still locked /E/a.docx'],
  ])('a failed removal (%s) answers false and logs', async (attempt, line) => {
    disk(['/E/a.docx'])
    shell.undeletable.add('/E/a.docx')
    expect(await tryDeleteFile('/E/a.docx', attempt)).toBe(false)
    await Promise.resolve()
    expect(shell.logLines()).toEqual([line])
  })
})

describe('removeEmptyRecordFolders', () => {
  it('removes empty folders up to the collection folder and keeps any with an entry', async () => {
    disk(['/T/Valuations/J1/Editing/', '/T/Valuations/J1/Attachments/sub/', '/T/Valuations/J2/'])
    await removeEmptyRecordFolders('/T/Valuations/J1')
    // Attachments keeps its empty subfolder, so the record and collection folders stay.
    expect([...shell.folders].sort()).toEqual(['/T', '/T/Valuations', '/T/Valuations/J1', '/T/Valuations/J1/Attachments',
      '/T/Valuations/J1/Attachments/sub', '/T/Valuations/J2'])
    shell.folders.delete('/T/Valuations/J2')
    shell.folders.delete('/T/Valuations/J1/Attachments/sub')
    await removeEmptyRecordFolders('/T/Valuations/J1')
    expect([...shell.folders]).toEqual(['/T'])
  })
})

describe('office documents', () => {
  it.each([
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', true],
    ['application/msword', true],
    ['application/vnd.oasis.opendocument.text', true],
    ['application/vnd.ms-excel', true],
    ['application/vnd.oasis.opendocument.spreadsheet', true],
    ['application/vnd.openxmlformats-officedocument.presentationml.presentation', true],
    ['text/csv', true],
    ['text/tab-separated-values', true],
    ['application/pdf', false],
    ['text/plain', false],
    ['text/csv; charset=utf-8', false],
    ['APPLICATION/MSWORD', false],
    ['', false],
  ])('%j is an office document: %s', (mimetype, office) => expect(isOfficeMimetype(mimetype)).toBe(office))

  it.each([
    ['/E/Report.docx', ['/E/~$port.docx', '/E/~$Report.docx', '/E/.~lock.Report.docx#']],
    ['/E/ab.docx', ['/E/~$.docx', '/E/~$ab.docx', '/E/.~lock.ab.docx#']],
    ['/E/ab', ['/E/~$ab', '/E/~$ab', '/E/.~lock.ab#']],
    ['C:\\E\\x.xlsx', ['C:\\E\\~$xlsx', 'C:\\E\\~$x.xlsx', 'C:\\E\\.~lock.x.xlsx#']],
  ])('lock files of %s', (path, candidates) => expect(officeLockCandidates(path)).toEqual(candidates))

  it('finds any of the three lock files and counts a failed test as absent', async () => {
    expect(await hasOfficeLock('/E/Report.docx')).toBe(false)
    disk(['/E/.~lock.Report.docx#'])
    expect(await hasOfficeLock('/E/Report.docx')).toBe(true)
    double.on('file|exists', () => Promise.reject('forbidden path'))
    expect(await hasOfficeLock('/E/Report.docx')).toBe(false)
  })

  it('waits for a lock file that appears, and gives up after the time-out', async () => {
    const waiting = waitForOfficeLock('/E/r.docx', 2000, 10)
    setTimeout(() => disk(['/E/~$r.docx']), 30)
    expect(await waiting).toBe(true)
    expect(await waitForOfficeLock('/E/other.docx', 40, 10)).toBe(false)
    await Promise.resolve()
    expect(shell.logLines()).toContain('DEBUG Office lock file detected: /E/~$r.docx')
    expect(shell.logLines()).toContain('DEBUG Office lock file not detected within 40ms')
  })
})

describe('parseMissingManifest', () => {
  it('reads path, id and reason, skipping blanks and comments', () => {
    const text = '\uFEFF# header\r\n\r\na.pdf\t11\tempty-content\r\nb.pdf\n  c.pdf\t12\t\t\textra  \n\td.pdf\t13\n'
    expect(parseMissingManifest(bytes(text))).toEqual([
      { path: 'a.pdf', attachmentId: '11', reason: 'empty-content' },
      { path: 'b.pdf', attachmentId: '', reason: 'file-not-found' },
      { path: 'c.pdf', attachmentId: '12', reason: '' },
      // Trimmed first, so the leading tab goes and the id becomes the path.
      { path: 'd.pdf', attachmentId: '13', reason: 'file-not-found' },
    ])
  })

  it('turns invalid bytes into replacement characters', () => {
    expect(parseMissingManifest(new Uint8Array([0x61, 0xff, 0x2e, 0x70]))[0].path).toBe('a\uFFFD.p')
  })
})

describe('readStoredRecords', () => {
  const DIR = '/D/TESK Helper'
  const good = {
    id: 'a', attachmentId: '1', localPath: `${DIR}/Valuations/J/Editing/a.docx`, filename: 'a.docx', mimetype: '',
    srcCollection: 'jobs', srcRef: 'J', mode: 'attachment', isPrimary: true, checkedOutAt: '2026-01-01T00:00:00.000Z',
    status: 'ready',
  }
  const read = (stored: object) => readStoredRecords([stored])

  it.each([
    ['a missing text field', { mode: undefined }, { mode: '' }],
    ['a null MIME type', { mimetype: null }, { mimetype: '' }],
    ['an optional text of the wrong kind', { srcHost: 7, error: null }, {}],
    ['an unknown status', { status: 'lost' }, { status: 'ready' }],
    ['no primary flag on a related file', { attachmentId: '', isPrimary: undefined }, { attachmentId: '', isPrimary: false }],
    ['what a send back uploaded', { sentSize: 4, sentSha256: 'ab' }, { sentSize: 4, sentSha256: 'ab' }],
    ['half of what a send back uploaded', { sentSize: '4', sentSha256: 'ab' }, {}],
    ['a record still downloading', { localPath: '', filename: undefined }, { localPath: '', filename: '' }],
    ['an archive file in a subfolder', { localPath: `${DIR}/Valuations/J/Attachments/plans/p.pdf` },
      { localPath: `${DIR}/Valuations/J/Attachments/plans/p.pdf` }],
    // The setting changed since: nothing was moved, and the copy is still the user's.
    ['a copy under an earlier local file directory', { localPath: '/D/Old/Valuations/J/Editing/a.docx' },
      { localPath: '/D/Old/Valuations/J/Editing/a.docx' }],
  ])('keeps a record with %s', (_, stored, kept) => {
    const fields = Object.fromEntries(Object.entries({ ...good, ...stored }).filter(([, value]) => value !== undefined))
    expect(read(fields)).toEqual({ records: [{ ...good, ...kept }], dropped: 0 })
  })

  it.each([
    ['no id', { id: '' }],
    ['no attachment id', { attachmentId: undefined }],
    ['no local path', { localPath: 3 }],
    ['a copy outside the storage folder', { localPath: '/home/u/.bashrc' }],
    ['a copy in another record folder', { localPath: `${DIR}/Valuations/K/Editing/a.docx` }],
    ['a copy that climbs out of its record folder', { localPath: `${DIR}/Valuations/J/Editing/../../../../x` }],
    ['a copy in its record folder but outside Editing and Attachments', { localPath: `${DIR}/Valuations/J/a.docx` }],
    ['a relative path', { localPath: 'Valuations/J/Editing/a.docx' }],
    ['an empty segment', { localPath: `${DIR}//Valuations/J/Editing/a.docx` }],
    ['a reference with a separator', { srcRef: 'J/../..', localPath: `${DIR}/Valuations/J/../../Editing/a.docx` }],
    ['a reference that is ".."', { srcRef: '..', localPath: `${DIR}/Valuations/../Editing/a.docx` }],
    ['a collection with a separator', { srcCollection: 'a\\b' }],
    ['no collection', { srcCollection: undefined }],
  ])('drops a record with %s', (_, stored) => {
    expect(read({ ...good, ...stored })).toEqual({ records: [], dropped: 1 })
  })

  it('counts a list that is no list as one damaged record', () => {
    expect(readStoredRecords({ not: 'a list' })).toEqual({ records: [], dropped: 1 })
    expect(readStoredRecords([null, good])).toEqual({ records: [good], dropped: 1 })
  })
})

describe('FolderWatchers', () => {
  it('gives two documents that start watching one folder together a single watch', async () => {
    let starts = 0
    let release: () => void = () => {}
    const start = () => {
      starts++
      return new Promise<() => Promise<void>>((resolve) => {
        release = () => resolve(async () => {})
      })
    }
    const watchers = new FolderWatchers()
    const both = Promise.all([watchers.add('/E', 'a', start), watchers.add('/E', 'b', start)])
    release()
    await both
    expect(starts).toBe(1)
    expect([...watchers.fileIdsOf('/E')!]).toEqual(['a', 'b'])
  })

  it('stops the watch when its last document leaves', async () => {
    let closed = 0
    const watchers = new FolderWatchers()
    const start = async () => async () => void closed++
    await watchers.add('/E', 'a', start)
    await watchers.add('/E', 'b', start)
    watchers.remove('a')
    expect(closed).toBe(0)
    watchers.remove('b')
    watchers.remove('b')
    expect(closed).toBe(1)
    expect(watchers.fileIdsOf('/E')).toBeUndefined()
  })

  it('lets a later document start its own watch after a failed start', async () => {
    const watchers = new FolderWatchers()
    await expect(watchers.add('/E', 'a', () => Promise.reject('no such folder'))).rejects.toBe('no such folder')
    await watchers.add('/E', 'b', async () => async () => {})
    expect([...watchers.fileIdsOf('/E')!]).toEqual(['b'])
  })
})
