// The platform API client: host rules, request headers, the four REST calls and the error model.
export { AppError, ErrorCode, errorMessage, AUTH_FAILED_MESSAGE, FILE_NOT_FOUND_MESSAGE, HOST_NOT_ALLOWED_PREFIX } from './errors'
export { ALLOWED_HOST_PATTERNS, apiBaseUrl, isAllowedHost, isLocalNetworkHost, splitHostScheme } from './hosts'
export { APP_ID_HEADER_VALUE, APP_VERSION, authHeaders } from './headers'
export { filenameFromDisposition } from './disposition'
export { multipartFileBody } from './multipart'
export {
  checkResponse,
  downloadAttachment,
  pingServer,
  recordArchiveUrl,
  unlockAttachment,
  uploadAttachment,
  type ApiOperation,
  type DownloadedAttachment,
  type PingResult,
} from './client'
