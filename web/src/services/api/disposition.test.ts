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
  ])('%j gives %j', (header, name) => {
    expect(filenameFromDisposition(header)).toBe(name)
  })
})
