import { describe, expect, it } from 'vitest'
import { AppError, ErrorCode, errorMessage } from './errors'

describe('AppError', () => {
  it('is an Error whose message is the user text and keeps its cause', () => {
    const error = new AppError(ErrorCode.UPLOAD_FAILED, 'Bad file', { cause: '500 Internal Server Error' })
    expect(error).toBeInstanceOf(Error)
    expect(error.name).toBe('AppError')
    expect(error.message).toBe('Bad file')
    expect(error.userMessage).toBe('Bad file')
    expect(error.code).toBe('UPLOAD_FAILED')
    expect(error.cause).toBe('500 Internal Server Error')
  })
})

describe('errorMessage', () => {
  it.each<[string, unknown, string]>([
    ['an AppError', new AppError(ErrorCode.FILE_NOT_FOUND, 'File not found on server'), 'File not found on server'],
    ['a plain Error', new TypeError('boom'), 'boom'],
    ['a shell rejection text', 'forbidden path: /etc/passwd', 'forbidden path: /etc/passwd'],
    ['a number', 42, '42'],
    ['undefined', undefined, 'undefined'],
    ['an empty text', '', ''],
  ])('of %s', (_label, failure, text) => {
    expect(errorMessage(failure)).toBe(text)
  })
})
