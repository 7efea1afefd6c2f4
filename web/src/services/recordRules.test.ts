import { describe, expect, it } from 'vitest'
import type { FileStatus } from '../stores/fileTypes'
import { Lock, canDiscard, canSendBack, isBusy, statusPresentation, unavailableCount } from './recordRules'

// Every status with and without the editor's lock file: label, colour, icon, busy, send back, discard.
const TABLE: [FileStatus, Lock, string, string, string, boolean, boolean, boolean][] = [
  ['ready', Lock.Absent, 'Ready to edit', 'success', 'mdi-check-circle', false, true, true],
  ['ready', Lock.Present, 'Editing', 'info', 'mdi-pencil-outline', false, false, false],
  ['downloading', Lock.Absent, 'Downloading…', 'info', 'mdi-circle-medium', true, false, false],
  ['downloading', Lock.Present, 'Downloading…', 'info', 'mdi-circle-medium', true, false, false],
  ['opening', Lock.Absent, 'Opening…', 'info', 'mdi-circle-medium', true, false, false],
  ['opening', Lock.Present, 'Opening…', 'info', 'mdi-circle-medium', true, false, false],
  ['uploading', Lock.Absent, 'Sending back…', 'warning', 'mdi-circle-medium', true, false, false],
  ['uploading', Lock.Present, 'Sending back…', 'warning', 'mdi-circle-medium', true, false, false],
  ['discarding', Lock.Absent, 'Discarding…', 'on-surface-variant', 'mdi-circle-medium', true, false, false],
  ['discarding', Lock.Present, 'Discarding…', 'on-surface-variant', 'mdi-circle-medium', true, false, false],
  ['pending-cleanup', Lock.Absent, 'Close file to finish cleanup', 'warning', 'mdi-clock-alert-outline', false, false, false],
  ['pending-cleanup', Lock.Present, 'Close file to finish cleanup', 'warning', 'mdi-clock-alert-outline', false, false, false],
  ['error', Lock.Absent, 'Error', 'error', 'mdi-alert-circle', false, true, true],
  ['error', Lock.Present, 'Error', 'error', 'mdi-alert-circle', false, false, false],
]

describe('a record by status and lock', () => {
  it.each(TABLE)('%s, lock %s: %j %s %s, busy %s, send back %s, discard %s',
    (status, lock, label, color, icon, busy, sendBack, discard) => {
      expect(statusPresentation(status, lock)).toEqual({ label, color, icon })
      expect(isBusy({ status })).toBe(busy)
      expect(canSendBack({ status }, lock)).toBe(sendBack)
      expect(canDiscard({ status }, lock)).toBe(discard)
    })
})

describe('unavailableCount', () => {
  it.each([
    [[], 0],
    [['ready', 'ready'], 0],
    [['ready', 'error', 'ready'], 1],
    [['error', 'error'], 2],
  ] as [FileStatus[], number][])('%j has %i unavailable', (statuses, count) => {
    expect(unavailableCount(statuses.map((status) => ({ status })))).toBe(count)
  })
})
