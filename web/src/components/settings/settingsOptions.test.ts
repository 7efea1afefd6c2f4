import { describe, expect, it } from 'vitest'
import { describeError } from './settingsOptions'

describe('describeError', () => {
  it.each([
    [new TypeError('vault is locked'), 'TypeError: vault is locked'],
    [new Error(''), 'Error: '],
    ['Permission denied', 'Permission denied'],
    [42, '42'],
  ])('writes %o as %j', (error, text) => {
    expect(describeError(error)).toBe(text)
  })
})
