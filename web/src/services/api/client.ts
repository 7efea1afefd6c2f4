import { fetch, responseBytes } from '../../bridge/fetch'
import { logDebug, logWarn } from '../logger'
import { filenameFromDisposition } from './disposition'
import { headerText } from './headerText'
import {
  AppError,
  AUTH_FAILED_MESSAGE,
  ErrorCode,
  FILE_NOT_FOUND_MESSAGE,
} from './errors'
import { authHeaders } from './headers'
import { apiBaseUrl } from './hosts'
import { multipartFileBody } from './multipart'

export interface DownloadedAttachment {
  data: Uint8Array
  filename: string
  mimetype: string
}

export type ApiOperation = 'download' | 'upload' | 'unlock'

export type PingResult = 'ok' | 'auth' | 'unreachable'

const OPERATION_ERROR_CODES: Record<ApiOperation, ErrorCode> = {
  download: ErrorCode.DOWNLOAD_FAILED,
  upload: ErrorCode.UPLOAD_FAILED,
  unlock: ErrorCode.UNLOCK_FAILED,
}

const DEFAULT_MIMETYPE = 'application/octet-stream'

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299
}

/** Drops a body nobody reads, so the shell frees the response at once instead of keeping it. */
function discardBody(response: Response): void {
  response.body?.cancel().catch(() => {})
}

/** Passes a 2xx answer through; turns any other into an `AppError` after a warn line. */
export async function checkResponse(response: Response, operation: ApiOperation): Promise<Response> {
  if (isSuccess(response.status)) return response

  let detail = `${response.status} ${response.statusText}`
  try {
    // Strict: a body that is not UTF-8 text (an HTML page in another charset, binary data) would
    // reach the user as garbled characters.
    const text = new TextDecoder('utf-8', { fatal: true }).decode(await response.arrayBuffer())
    if (text) detail = text
  } catch {
    // The status line is detail enough when the body cannot be read or is not text.
  }
  await logWarn(`API error (${operation}): ${detail}`)

  if (response.status === 401 || response.status === 403) {
    throw new AppError(ErrorCode.AUTH_MISSING, AUTH_FAILED_MESSAGE, { cause: detail })
  }
  if (response.status === 404) {
    throw new AppError(ErrorCode.FILE_NOT_FOUND, FILE_NOT_FOUND_MESSAGE, { cause: detail })
  }
  throw new AppError(OPERATION_ERROR_CODES[operation], detail, { cause: detail })
}

/**
 * The id comes from a link any web page can make; escaped, it stays one path segment whatever it
 * holds ("?", "#", "%"), so it can neither reach another endpoint with the user's key nor be refused
 * as a malformed URL. Ids the platform makes (letters, digits, "-", "_") pass unchanged.
 */
function attachmentUrl(host: string, attachmentId: string, action: 'edit' | 'replace' | 'helperunlock'): string {
  return `${apiBaseUrl(host)}/api/attachment/${encodeURIComponent(attachmentId)}/${action}`
}

/**
 * The record archive's URL. Collection and reference come from a link any web page can make; each
 * escaped, they stay one path segment ("?", "#", "%2e%2e" included), so the key goes to this
 * endpoint only.
 */
export function recordArchiveUrl(host: string, collection: string, ref: string): string {
  return `${apiBaseUrl(host)}/api/attachment/helper-zip/${encodeURIComponent(collection)}/${encodeURIComponent(ref)}`
}

export async function downloadAttachment(
  host: string,
  apiKey: string,
  attachmentId: string,
): Promise<DownloadedAttachment> {
  const url = attachmentUrl(host, attachmentId, 'edit')
  await logDebug(`GET ${url}`)
  const response = await checkResponse(
    await fetch(url, { method: 'GET', headers: authHeaders(apiKey) }),
    'download',
  )
  const data = await responseBytes(response)
  return {
    data,
    filename: filenameFromDisposition(response.headers.get('content-disposition')),
    mimetype: headerText(response.headers.get('content-type') ?? '') || DEFAULT_MIMETYPE,
  }
}

export async function uploadAttachment(
  host: string,
  apiKey: string,
  attachmentId: string,
  data: Uint8Array,
  filename: string,
  mimetype: string,
): Promise<void> {
  const url = attachmentUrl(host, attachmentId, 'replace')
  await logDebug(`PUT ${url}`)
  const form = multipartFileBody('file', filename, mimetype, data)
  const response = await fetch(url, {
    method: 'PUT',
    headers: { ...authHeaders(apiKey), 'Content-Type': form.contentType },
    body: form.body,
  })
  discardBody(await checkResponse(response, 'upload'))
}

export async function unlockAttachment(
  host: string,
  apiKey: string,
  attachmentId: string,
): Promise<void> {
  const url = attachmentUrl(host, attachmentId, 'helperunlock')
  await logDebug(`PUT ${url}`)
  const response = await fetch(url, { method: 'PUT', headers: authHeaders(apiKey) })
  discardBody(await checkResponse(response, 'unlock'))
}

/** The settings view's connection test; it never fails and logs nothing. */
export async function pingServer(host: string, apiKey: string): Promise<PingResult> {
  try {
    const url = `${apiBaseUrl(host)}/api/helper/ping`
    const response = await fetch(url, { method: 'GET', headers: authHeaders(apiKey) })
    discardBody(response)
    if (isSuccess(response.status)) return 'ok'
    if (response.status === 401 || response.status === 403) return 'auth'
    return 'unreachable'
  } catch {
    return 'unreachable'
  }
}
