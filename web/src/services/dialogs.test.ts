import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { askQuestion, askQuestionDefaultingToNo } from './dialogs'
import { showMainWindow } from './window'

let double: BridgeDouble
beforeEach(() => {
  double = installBridgeDouble()
})
afterEach(() => double.uninstall())

describe('askQuestion', () => {
  it.each<[string, string | undefined, string | undefined, unknown, string, boolean]>([
    ['Yes/No accepted', undefined, undefined, 'YesNo', 'Yes', true],
    ['Yes/No declined', undefined, undefined, 'YesNo', 'No', false],
    ['closed without a button', undefined, undefined, 'YesNo', 'Cancel', false],
    ['custom pair accepted', 'Send back', 'Keep', { ok: 'Send back', cancel: 'Keep' }, 'Send back', true],
    ['custom pair declined', 'Send back', 'Keep', { ok: 'Send back', cancel: 'Keep' }, 'Keep', false],
    ['only an OK label', 'Install', undefined, { ok: 'Install', cancel: 'No' }, 'Install', true],
    ['only an OK label, answered Yes', 'Install', undefined, { ok: 'Install', cancel: 'No' }, 'Yes', false],
    ['only a cancel label', undefined, 'Later', { ok: 'Yes', cancel: 'Later' }, 'Yes', true],
  ])('%s', async (_name, okLabel, cancelLabel, buttons, answer, accepted) => {
    double.on('dialog|message', () => answer)
    await expect(askQuestion('Send it?', 'Send back', 'warning', okLabel, cancelLabel)).resolves.toBe(accepted)
    expect(double.calls[0].args).toEqual({
      message: 'Send it?',
      title: 'Send back',
      kind: 'warning',
      buttons,
    })
  })
})

describe('askQuestionDefaultingToNo', () => {
  it.each([
    ['Yes', true],
    ['No', false],
    ['Cancel', false],
  ])('answered %s: accepted %s', async (answer, accepted) => {
    double.on('dialog|message', () => answer)
    await expect(askQuestionDefaultingToNo('Use it?', 'Confirm', 'warning')).resolves.toBe(accepted)
    expect(double.calls[0].args).toEqual({
      message: 'Use it?',
      title: 'Confirm',
      kind: 'warning',
      buttons: 'YesNo',
      declineByDefault: true,
    })
  })
})

describe('showMainWindow', () => {
  it('un-minimises, shows and focuses the main window in that order', async () => {
    for (const cmd of ['window|un-minimise', 'window|show', 'window|set-focus']) double.on(cmd, () => null)
    await showMainWindow()
    expect(double.calls.map((call) => [call.cmd, call.args])).toEqual([
      ['window|un-minimise', { label: 'main' }],
      ['window|show', { label: 'main' }],
      ['window|set-focus', { label: 'main' }],
    ])
  })

  it('stops at the first failure and never fails itself', async () => {
    double.on('window|un-minimise', () => null)
    double.on('window|show', () => Promise.reject('window not found'))
    double.on('window|set-focus', () => null)
    await expect(showMainWindow()).resolves.toBeUndefined()
    expect(double.callsOf('window|set-focus')).toEqual([])
  })
})
