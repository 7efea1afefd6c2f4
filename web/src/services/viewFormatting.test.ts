import { describe, expect, it } from 'vitest'
import {
  FILE_TYPE_CHIPS,
  IconPlace,
  collectionIcon,
  fileExtensionLabel,
  filterByName,
  hasActiveFilters,
  matchesFileType,
  mimeIcon,
  timeAgo,
  type FileTypeKey,
} from './viewFormatting'

describe('mimeIcon', () => {
  const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'
  it.each([
    [DOCX, 'mdi-file-word', 'mdi-file-word'],
    ['application/vnd.oasis.opendocument.text', 'mdi-file-word', 'mdi-file-word'],
    ['application/vnd.ms-excel', 'mdi-file-excel', 'mdi-file-excel'],
    ['application/vnd.oasis.opendocument.spreadsheet', 'mdi-file-excel', 'mdi-file-excel'],
    ['application/vnd.ms-powerpoint', 'mdi-file-powerpoint', 'mdi-file-powerpoint'],
    ['application/vnd.oasis.opendocument.presentation', 'mdi-file-powerpoint', 'mdi-file-powerpoint'],
    ['application/pdf', 'mdi-file-pdf-box', 'mdi-file-pdf-box'],
    ['image/png', 'mdi-file-image', 'mdi-file-image'],
    ['video/mp4', 'mdi-file-outline', 'mdi-file-video'],
    ['audio/mpeg', 'mdi-file-outline', 'mdi-file-music'],
    ['text/plain; charset=utf-8', 'mdi-file-document-outline', 'mdi-file-document-outline'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'mdi-file-excel', 'mdi-file-excel'],
    ['text/csv', 'mdi-file-document-outline', 'mdi-file-document-outline'],
    ['application/zip', 'mdi-file-outline', 'mdi-file-outline'],
    ['', 'mdi-file-outline', 'mdi-file-outline'],
  ])('%j is %j on the home view and %j in the sheet', (mimetype, home, sheet) => {
    expect(mimeIcon(mimetype, IconPlace.Home)).toBe(home)
    expect(mimeIcon(mimetype, IconPlace.Sheet)).toBe(sheet)
  })
})

describe('collectionIcon', () => {
  it.each([
    ['Valuations', 'mdi-home-city-outline'],
    ['Sales', 'mdi-tag-outline'],
    ['Quotes', 'mdi-receipt-text-outline'],
    ['Requests', 'mdi-inbox-arrow-down-outline'],
    ['Company', 'mdi-domain'],
    ['Templates', 'mdi-folder-outline'],
    ['Projects', 'mdi-folder-outline'],
    ['constructor', 'mdi-folder-outline'],
  ])('%j has %j', (collection, icon) => {
    expect(collectionIcon(collection)).toBe(icon)
  })
})

describe('timeAgo', () => {
  const now = Date.parse('2026-03-10T12:00:00.000Z')
  const before = (ms: number) => new Date(now - ms).toISOString()
  const MINUTE = 60_000
  it.each([
    [30_000, 'just now'],
    [MINUTE - 1, 'just now'],
    [MINUTE, '1m ago'],
    [59 * MINUTE + 59_000, '59m ago'],
    [60 * MINUTE, '1h ago'],
    [24 * 60 * MINUTE - 1, '23h ago'],
    [24 * 60 * MINUTE, '1d ago'],
    [45 * 24 * 60 * MINUTE, '45d ago'],
    // A clock set back never shows a negative age.
    [-5 * MINUTE, 'just now'],
  ])('%i ms ago reads %j', (elapsed, text) => {
    expect(timeAgo(before(elapsed), now)).toBe(text)
  })

  it('reads a time that is no date as just now', () => {
    expect(timeAgo('not a date', now)).toBe('just now')
  })
})

describe('file types of related files', () => {
  const cases: [string, FileTypeKey | null, string][] = [
    ['scan.JPG', 'image', 'JPG'],
    ['photos/front.heic', 'image', 'HEIC'],
    ['.pdf', 'pdf', ''],
    ['README', null, ''],
    ['pdf', 'pdf', ''],
    ['plan.v2.docx', 'document', 'DOCX'],
    ['notes.txt', 'document', 'TXT'],
    ['figures.tsv', 'sheet', 'TSV'],
    ['archive.tar.gz', null, 'GZ'],
    ['trailing.', null, ''],
  ]
  it.each(cases)('%j matches %j and is labelled %j', (name, type, label) => {
    const matched = FILE_TYPE_CHIPS.map((chip) => chip.key).filter((key) => matchesFileType(name, key))
    expect(matched).toEqual(type ? [type] : [])
    expect(fileExtensionLabel(name)).toBe(label)
  })
})

describe('filterByName', () => {
  const files = ['site plan.pdf', 'Photos/front.jpg', 'survey.docx', 'PLAN-B.xlsx', 'notes'].map((filename) => ({
    filename,
  }))
  const names = (text: string, types: FileTypeKey[] = []) => filterByName(files, { text, types }).map((f) => f.filename)

  it.each([
    ['', [], ['site plan.pdf', 'Photos/front.jpg', 'survey.docx', 'PLAN-B.xlsx', 'notes']],
    ['  Plan ', [], ['site plan.pdf', 'PLAN-B.xlsx']],
    ['photos/', [], ['Photos/front.jpg']],
    ['', ['pdf', 'image'], ['site plan.pdf', 'Photos/front.jpg']],
    ['plan', ['sheet'], ['PLAN-B.xlsx']],
    ['plan', ['image'], []],
  ] as [string, FileTypeKey[], string[]][])('text %j and types %j keep %j', (text, types, expected) => {
    expect(names(text, types)).toEqual(expected)
  })

  it.each([
    ['', [], false],
    ['   ', [], false],
    [' a', [], true],
    ['', ['pdf'], true],
  ] as [string, FileTypeKey[], boolean][])('text %j with types %j is active: %j', (text, types, active) => {
    expect(hasActiveFilters({ text, types })).toBe(active)
  })
})
