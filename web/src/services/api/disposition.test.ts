import { describe, expect, it } from 'vitest'
import { filenameFromDisposition } from './disposition'

describe('filenameFromDisposition', () => {
  it.each<[string | null | undefined, string]>([
    [null, 'download'],
    [undefined, 'download'],
    ['', 'download'],
    ['attachment', 'download'],
    ['attachment; filename=report.docx', 'report.docx'],
    ['attachment; filename="report.docx"', 'report.docx'],
    ['attachment; filename="  my report  v2.docx "', 'my report  v2.docx'],
    ['attachment; filename="a.docx"; size=3', 'a.docx'],
    ['attachment; filename=a.docx; size=3', 'a.docx'],
    ["attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.docx", 'download'],
    ["attachment; filename*=UTF-8''x.docx; filename=\"plain.docx\"", 'plain.docx'],
    ['attachment; filename=""', 'download'],
    ['attachment; filename="   "', 'download'],
    ['attachment; filename="../evil.docx"', '../evil.docx'],
    ['attachment; filename="Überblick.xlsx"', 'Überblick.xlsx'],
    // As responses hand it over: the UTF-8 bytes of the name, one character each.
    ['attachment; filename="Angebot \u00e2\u0080\u0093 2026.docx"', 'Angebot – 2026.docx'],
    ['attachment; filename="\u00c3\u009cberblick.xlsx"', 'Überblick.xlsx'],
  ])('%j gives %j', (header, name) => {
    expect(filenameFromDisposition(header)).toBe(name)
  })
})
