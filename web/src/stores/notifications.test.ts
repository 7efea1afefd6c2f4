import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { useNotificationsStore } from './notifications'

let double: BridgeDouble
beforeEach(() => {
  setActivePinia(createPinia())
  double = installBridgeDouble()
})
afterEach(() => double.uninstall())

describe('queued messages', () => {
  it('queues each kind with its icon and timeout, in arrival order', () => {
    const store = useNotificationsStore()
    store.success('report.docx sent back')
    store.info('note')
    store.warning('Close the file first')
    expect(store.queue).toEqual([
      { text: 'report.docx sent back', color: 'success', icon: 'mdi-check-circle-outline', timeout: 4000 },
      { text: 'note', color: 'info', icon: 'mdi-information-outline', timeout: 4000 },
      { text: 'Close the file first', color: 'warning', icon: 'mdi-alert-outline', timeout: 6000 },
    ])
  })
})

describe('error', () => {
  function answerAll() {
    for (const cmd of ['log|write', 'window|un-minimise', 'window|show', 'window|set-focus']) {
      double.on(cmd, () => null)
    }
    double.on('dialog|message', () => 'Ok')
  }

  it('logs, raises the window and shows the modal Error box, never queueing', async () => {
    answerAll()
    const store = useNotificationsStore()
    await store.error('Download failed')
    expect(double.calls.map((call) => call.cmd)).toEqual([
      'log|write',
      'window|un-minimise',
      'window|show',
      'window|set-focus',
      'dialog|message',
    ])
    expect(double.callsOf('log|write')[0].args).toMatchObject({ level: 5, message: 'Download failed' })
    expect(double.callsOf('dialog|message')[0].args).toEqual({
      message: 'Download failed',
      title: 'Error',
      kind: 'error',
    })
    expect(store.queue).toEqual([])
  })

  it('still shows the box when the window cannot be raised', async () => {
    answerAll()
    double.on('window|un-minimise', () => Promise.reject('window not found'))
    await useNotificationsStore().error('x')
    expect(double.callsOf('dialog|message')).toHaveLength(1)
  })

  it('fails when the dialog service fails', async () => {
    answerAll()
    double.on('dialog|message', () => Promise.reject('dialog failed'))
    await expect(useNotificationsStore().error('x')).rejects.toBe('dialog failed')
  })
})
