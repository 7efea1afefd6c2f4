import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../../bridge/testing'
import { downloadAttachment, pingServer, unlockAttachment, uploadAttachment } from './client'

// The client over the real fetch wrapper and log facade, down to the shell's commands.

const KEY = 'k3y-that-must-stay-secret'
let double: BridgeDouble

function serve(status: number, statusText: string, headers: [string, string][], body: Uint8Array) {
  double.on('fetch|fetch', () => 1)
  double.on('fetch|send', () => ({ status, statusText, url: 'https://app.tesk.example/x', headers, rid: 2 }))
  const chunks = [[...body, 0], [1]]
  double.on('fetch|read-body', () => new Uint8Array(chunks.shift() ?? [1]).buffer)
  double.on('fetch|cancel-body', () => null)
}

beforeEach(() => {
  double = installBridgeDouble()
  double.on('log|write', () => null)
})

afterEach(() => double.uninstall())

describe('on the wire', () => {
  it('uploads the multipart bytes unchanged with its boundary header', async () => {
    serve(200, 'OK', [], new Uint8Array())
    const data = new Uint8Array([0, 1, 2, 255])

    await uploadAttachment('app.tesk.example', KEY, '5', data, 'a.docx', 'application/msword')

    const { clientConfig } = double.callsOf('fetch|fetch')[0].args as {
      clientConfig: { method: string; url: string; headers: [string, string][]; data: number[] }
    }
    expect(clientConfig.method).toBe('PUT')
    expect(clientConfig.url).toBe('https://app.tesk.example/api/attachment/5/replace')
    const headers = new Map(clientConfig.headers.map(([name, value]) => [name.toLowerCase(), value]))
    expect(headers.get('authorization')).toBe(`Bearer ${KEY}`)
    expect(headers.get('x-tesk-app-id')).toBe('tesk-helper')
    expect(headers.get('x-tesk-app-version')).toBe('2.0.0')
    const boundary = /boundary=(.+)$/.exec(headers.get('content-type') ?? '')?.[1]
    const text = new TextDecoder('latin1').decode(Uint8Array.from(clientConfig.data))
    expect(text.startsWith(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.docx"\r\n`)).toBe(true)
    expect(text.endsWith(`\r\n\u0000\u0001\u0002\u00ff\r\n--${boundary}--\r\n`)).toBe(true)
  })

  it('logs a refused download at warn with the body text and never the key', async () => {
    serve(500, 'Internal Server Error', [], new TextEncoder().encode('Database offline'))

    await expect(downloadAttachment('app.tesk.example', KEY, '9')).rejects.toMatchObject({
      code: 'DOWNLOAD_FAILED',
      userMessage: 'Database offline',
    })

    const records = double.callsOf('log|write').map((call) => call.args as { level: number; message: string })
    expect(records.map(({ level, message }) => [level, message])).toEqual([
      [2, 'GET https://app.tesk.example/api/attachment/9/edit'],
      [4, 'API error (download): Database offline'],
    ])
    expect(JSON.stringify(records)).not.toContain(KEY)
  })

  it('names a download by the UTF-8 file name and type the shell reports', async () => {
    serve(200, 'OK', [
      ['content-disposition', 'attachment; filename="Angebot – 2026.docx"'],
      ['content-type', 'text/plain; title="Übersicht €"'],
    ], new Uint8Array([7]))

    const download = await downloadAttachment('app.tesk.example', KEY, '9')

    expect(download.filename).toBe('Angebot – 2026.docx')
    expect(download.mimetype).toBe('text/plain; title="Übersicht €"')
    expect(double.callsOf('fetch|cancel-body')).toEqual([])
  })

  it.each<[string, () => Promise<unknown>]>([
    ['upload', () => uploadAttachment('app.tesk.example', KEY, '5', new Uint8Array([1]), 'a.docx', 'application/msword')],
    ['unlock', () => unlockAttachment('app.tesk.example', KEY, '5')],
    ['ping', () => pingServer('app.tesk.example', KEY)],
  ])('lets the shell free the unread body of the %s answer', async (_name, call) => {
    serve(200, 'OK', [], new TextEncoder().encode('{"ok":true}'))
    await call()
    await waitUntil(() => double.callsOf('fetch|cancel-body').length === 1)
    expect(double.callsOf('fetch|cancel-body')[0].args).toEqual({ rid: 2 })
    expect(double.callsOf('fetch|read-body')).toEqual([])
  })
})

// Lets queued bridge calls run until the condition holds (bounded, so a fault cannot hang the test).
async function waitUntil(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 0))
  expect(condition()).toBe(true)
}
