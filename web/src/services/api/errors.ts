// The API client's failure kinds; each value is the text of its name.
export const ErrorCode = {
  AUTH_MISSING: 'AUTH_MISSING',
  DOWNLOAD_FAILED: 'DOWNLOAD_FAILED',
  UPLOAD_FAILED: 'UPLOAD_FAILED',
  UNLOCK_FAILED: 'UNLOCK_FAILED',
  FILE_NOT_FOUND: 'FILE_NOT_FOUND',
  NETWORK_ERROR: 'NETWORK_ERROR',
} as const

export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode]

export const AUTH_FAILED_MESSAGE = 'Authentication failed — check your API key'
export const FILE_NOT_FOUND_MESSAGE = 'File not found on server'
export const HOST_NOT_ALLOWED_PREFIX = 'Host not allowed: '

/** A failure with the text meant for the user; the text is also the error's message. */
export class AppError extends Error {
  readonly code: ErrorCode
  readonly userMessage: string

  constructor(code: ErrorCode, userMessage: string, options?: { cause?: unknown }) {
    super(userMessage, options)
    this.name = 'AppError'
    this.code = code
    this.userMessage = userMessage
  }
}

/** The text shown to the user for any failure; shell commands reject with plain texts. */
export function errorMessage(error: unknown): string {
  if (error instanceof AppError) return error.userMessage
  if (error instanceof Error) return error.message
  return String(error)
}
