import { beforeEach, describe, expect, it, vi } from 'vitest'
import { fetch } from '../../bridge/fetch'
import { logDebug, logWarn } from '../logger'
import {
  checkResponse,
  downloadAttachment,
  pingServer,
  unlockAttachment,
  uploadAttachment,
  type ApiOperation,
} from './client'
import { AppError } from './errors'

vi.mock('../../bridge/fetch', async (original) => ({ ...(await original<object>()), fetch: vi.fn() }))
vi.mock('../logger', () => ({
  logDebug: vi.fn(async () => {}),
  logWarn: vi.fn(async () => {}),
}))

const fetchMock = vi.mocked(fetch)
const KEY = 'secret-api-key-123'
const EXPECTED_HEADERS = {
  Authorization: `Bearer ${KEY}`,
  'x-tesk-app-id': 'tesk-helper',
  'x-tesk-app-version': '2.0.0',
}

function answer(status: number, body: BodyInit | null = null, init: ResponseInit = {}): Response {
  return new Response(body, { status, statusText: init.statusText ?? '', headers: init.headers })
}

async function failureOf(promise: Promise<unknown>): Promise<AppError> {
  try {
    await promise
  } catch (error) {
    return error as AppError
  }
  throw new Error('expected a failure')
}

beforeEach(() => {
  vi.clearAllMocks()
})

describe('checkResponse', () => {
  it('passes a 2xx answer through unread', async () => {
    const response = answer(204)
    expect(await checkResponse(response, 'unlock')).toBe(response)
    expect(logWarn).not.toHaveBeenCalled()
  })

  it.each<[string, ApiOperation, number, string, string, string, string]>([
    ['401 whatever the body', 'download', 401, 'Unauthorized', 'token expired', 'AUTH_MISSING', 'Authentication failed — check your API key'],
    ['403', 'upload', 403, 'Forbidden', '', 'AUTH_MISSING', 'Authentication failed — check your API key'],
    ['404 whatever the body', 'unlock', 404, 'Not Found', 'no such thing', 'FILE_NOT_FOUND', 'File not found on server'],
    ['500 with a body', 'download', 500, 'Internal Server Error', 'Disk full', 'DOWNLOAD_FAILED', 'Disk full'],
    ['500 without a body', 'upload', 500, 'Internal Server Error', '', 'UPLOAD_FAILED', '500 Internal Server Error'],
    ['409 on unlock', 'unlock', 409, 'Conflict', 'Locked by someone else', 'UNLOCK_FAILED', 'Locked by someone else'],
    ['a code without reason phrase', 'download', 599, '', '', 'DOWNLOAD_FAILED', '599 '],
  ])('%s', async (_label, operation, status, statusText, body, code, userMessage) => {
    const error = await failureOf(checkResponse(answer(status, body || null, { statusText }), operation))
    const detail = body || `${status} ${statusText}`

    expect(error).toBeInstanceOf(AppError)
    expect(error.code).toBe(code)
    expect(error.userMessage).toBe(userMessage)
    expect(error.cause).toBe(detail)
    expect(logWarn).toHaveBeenCalledWith(`API error (${operation}): ${detail}`)
  })

  it('falls back to the status line when the body cannot be read', async () => {
    const response = answer(502, 'ignored', { statusText: 'Bad Gateway' })
    vi.spyOn(response, 'arrayBuffer').mockRejectedValue(new Error('read-body failed'))
    const error = await failureOf(checkResponse(response, 'download'))
    expect(error.userMessage).toBe('502 Bad Gateway')
  })

  it('falls back to the status line when the body is not UTF-8 text', async () => {
    const latin1 = new Uint8Array([0x46, 0x65, 0x68, 0x6c, 0x65, 0x72, 0x3a, 0x20, 0xfc, 0x62, 0x65, 0x72])
    const error = await failureOf(checkResponse(answer(500, latin1, { statusText: 'Internal Server Error' }), 'upload'))
    expect(error.userMessage).toBe('500 Internal Server Error')
    expect(logWarn).toHaveBeenCalledWith('API error (upload): 500 Internal Server Error')
  })
})

describe('downloadAttachment', () => {
  it('GETs the edit URL with the three headers and returns body, name and type', async () => {
    fetchMock.mockResolvedValue(
      answer(200, new Uint8Array([1, 2, 3]), {
        headers: {
          'Content-Disposition': 'attachment; filename="Valuation 12.docx"',
          'Content-Type': 'application/vnd.openxmlformats-officedocument.wordprocessingml.document; charset=binary',
        },
      }),
    )

    const result = await downloadAttachment('app.tesk.example', KEY, 'abc123')

    expect(fetchMock).toHaveBeenCalledWith('https://app.tesk.example/api/attachment/abc123/edit', {
      method: 'GET',
      headers: EXPECTED_HEADERS,
    })
    expect(logDebug).toHaveBeenCalledWith('GET https://app.tesk.example/api/attachment/abc123/edit')
    expect(Array.from(result.data)).toEqual([1, 2, 3])
    expect(result.filename).toBe('Valuation 12.docx')
    expect(result.mimetype).toBe(
      'application/vnd.openxmlformats-officedocument.wordprocessingml.document; charset=binary',
    )
  })

  it('names a download without headers "download" of type application/octet-stream', async () => {
    fetchMock.mockResolvedValue(answer(200, new Uint8Array([9])))
    const result = await downloadAttachment('localhost:3000', KEY, '7')
    expect(fetchMock.mock.calls[0][0]).toBe('http://localhost:3000/api/attachment/7/edit')
    expect(result).toMatchObject({ filename: 'download', mimetype: 'application/octet-stream' })
  })

  it('refuses a host before anything is sent or logged', async () => {
    const error = await failureOf(downloadAttachment('evil.com', KEY, '1'))
    expect(error).toMatchObject({ code: 'NETWORK_ERROR', userMessage: 'Host not allowed: evil.com' })
    expect(fetchMock).not.toHaveBeenCalled()
    expect(logDebug).not.toHaveBeenCalled()
  })

  it('passes a failure of the fetch service on unchanged', async () => {
    fetchMock.mockRejectedValue('error sending request for url (https://app.tesk.example/)')
    await expect(downloadAttachment('app.tesk.example', KEY, '1')).rejects.toBe(
      'error sending request for url (https://app.tesk.example/)',
    )
  })

  it('keeps the API key out of every log line', async () => {
    fetchMock.mockResolvedValue(answer(401, 'bad key'))
    await failureOf(downloadAttachment('app.tesk.example', KEY, '1'))
    const logged = [...vi.mocked(logDebug).mock.calls, ...vi.mocked(logWarn).mock.calls].flat().join('\n')
    expect(logged).not.toContain(KEY)
  })
})

describe('attachment ids', () => {
  it.each([
    ['a?x=1', 'a%3Fx%3D1'],
    ['a#b', 'a%23b'],
    ['50%', '50%25'],
    ['two words', 'two%20words'],
    ['Ü-1_z', '%C3%9C-1_z'],
  ])('keeps %j one path segment of every call', async (id, segment) => {
    fetchMock.mockImplementation(async () => new Response('x', { status: 200 }))
    await downloadAttachment('app.tesk.example', KEY, id)
    await uploadAttachment('app.tesk.example', KEY, id, new Uint8Array(), 'f', 't')
    await unlockAttachment('app.tesk.example', KEY, id)
    expect(fetchMock.mock.calls.map((call) => call[0])).toEqual(['edit', 'replace', 'helperunlock'].map(
      (action) => `https://app.tesk.example/api/attachment/${segment}/${action}`))
  })
})

describe('uploadAttachment', () => {
  it('PUTs one multipart part "file" with the bytes, name and type', async () => {
    fetchMock.mockResolvedValue(answer(200, 'ignored'))
    const data = new Uint8Array([0x50, 0x4b, 0x03, 0x04])

    await uploadAttachment('https://staging.tesk.example', KEY, 'a1', data, 'Quote 5.xlsx', 'application/vnd.ms-excel')

    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit]
    expect(url).toBe('https://staging.tesk.example/api/attachment/a1/replace')
    expect(logDebug).toHaveBeenCalledWith(`PUT ${url}`)
    expect(init.method).toBe('PUT')
    const headers = init.headers as Record<string, string>
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(headers['Content-Type'])?.[1]
    expect(boundary).toBeTruthy()
    expect(headers).toMatchObject(EXPECTED_HEADERS)

    const expected = [
      ...new TextEncoder().encode(
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="Quote 5.xlsx"\r\n` +
          'Content-Type: application/vnd.ms-excel\r\n\r\n',
      ),
      ...data,
      ...new TextEncoder().encode(`\r\n--${boundary}--\r\n`),
    ]
    expect(Array.from(init.body as Uint8Array)).toEqual(expected)
  })

  it('fails with the server text of a refused upload', async () => {
    fetchMock.mockResolvedValue(answer(413, 'File too large', { statusText: 'Payload Too Large' }))
    const error = await failureOf(uploadAttachment('app.tesk.example', KEY, 'a1', new Uint8Array(), 'f', 't'))
    expect(error).toMatchObject({ code: 'UPLOAD_FAILED', userMessage: 'File too large' })
  })
})

describe('unlockAttachment', () => {
  it('PUTs without a body', async () => {
    fetchMock.mockResolvedValue(answer(200))
    await unlockAttachment('10.0.0.5:8080', KEY, 'z9')
    expect(fetchMock).toHaveBeenCalledWith('http://10.0.0.5:8080/api/attachment/z9/helperunlock', {
      method: 'PUT',
      headers: EXPECTED_HEADERS,
    })
    expect(logDebug).toHaveBeenCalledWith('PUT http://10.0.0.5:8080/api/attachment/z9/helperunlock')
  })

  it('reports a 404 as a missing file', async () => {
    fetchMock.mockResolvedValue(answer(404, 'gone'))
    const error = await failureOf(unlockAttachment('app.tesk.example', KEY, 'z9'))
    expect(error).toMatchObject({ code: 'FILE_NOT_FOUND', userMessage: 'File not found on server' })
  })
})

describe('pingServer', () => {
  it.each([
    [200, 'ok'],
    [204, 'ok'],
    [401, 'auth'],
    [403, 'auth'],
    [404, 'unreachable'],
    [500, 'unreachable'],
  ])('answers status %i with %s', async (status, result) => {
    fetchMock.mockResolvedValue(answer(status))
    expect(await pingServer('app.tesk.example', KEY)).toBe(result)
    expect(fetchMock).toHaveBeenCalledWith('https://app.tesk.example/api/helper/ping', {
      method: 'GET',
      headers: EXPECTED_HEADERS,
    })
  })

  it('answers "unreachable" for a refused host or a failed send, and logs nothing', async () => {
    fetchMock.mockRejectedValue('dns error: failed to lookup address information')
    expect(await pingServer('nowhere.tesk.example', KEY)).toBe('unreachable')
    expect(await pingServer('evil.com', KEY)).toBe('unreachable')
    expect(fetchMock).toHaveBeenCalledTimes(1)
    expect(logDebug).not.toHaveBeenCalled()
    expect(logWarn).not.toHaveBeenCalled()
  })
})
