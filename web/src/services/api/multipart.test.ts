import { describe, expect, it } from 'vitest'
import { makeBoundary, multipartFileBody } from './multipart'

const decoder = new TextDecoder()

describe('multipartFileBody', () => {
  it('lays out one file part byte for byte', () => {
    const data = new Uint8Array([0x00, 0xff, 0x0d, 0x0a, 0x41])
    const { body, contentType } = multipartFileBody('file', 'report.docx', 'application/msword', data, 'XyZ')

    expect(contentType).toBe('multipart/form-data; boundary=XyZ')
    const head = new TextEncoder().encode(
      '--XyZ\r\n' +
        'Content-Disposition: form-data; name="file"; filename="report.docx"\r\n' +
        'Content-Type: application/msword\r\n\r\n',
    )
    const tail = new TextEncoder().encode('\r\n--XyZ--\r\n')
    expect(Array.from(body)).toEqual([...head, ...data, ...tail])
  })

  it('sends the file name as UTF-8 and escapes quotes and line breaks', () => {
    const { body } = multipartFileBody('file', 'Ü "a"\r\nb.txt', 'text/plain', new Uint8Array(), 'B')
    expect(decoder.decode(body)).toContain('filename="Ü %22a%22%0D%0Ab.txt"\r\n')
    expect(Array.from(body)).toContain(0xc3)
  })

  it('falls back to application/octet-stream for an empty type', () => {
    const { body } = multipartFileBody('file', 'x', '', new Uint8Array([1]), 'B')
    expect(decoder.decode(body)).toContain('Content-Type: application/octet-stream\r\n\r\n')
  })

  it('makes a fresh boundary of form-safe characters each time', () => {
    const first = makeBoundary()
    expect(first).toMatch(/^[-A-Za-z0-9]{30,70}$/)
    expect(makeBoundary()).not.toBe(first)
  })
})
