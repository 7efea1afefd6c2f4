import { afterEach, beforeEach, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { mountWithKit, settle, testPinia } from '../components/testKit'
import { useAppStore } from '../stores/app'
import AboutView from './AboutView.vue'

let double: BridgeDouble

beforeEach(() => {
  double = installBridgeDouble()
})

afterEach(() => double.uninstall())

it('shows "Version" alone until the shell answers, then the name, version, server and platform', async () => {
  let answerVersion: (version: string) => void = () => {}
  double.on('app|name', () => 'TESK Helper')
  double.on('app|version', () => new Promise<string>((resolve) => (answerVersion = resolve)))
  const pinia = testPinia()
  useAppStore().customApiHost = 'localhost:3000'
  useAppStore().serverMode = 'custom'
  const wrapper = mountWithKit(AboutView, { pinia })
  await settle()
  expect(wrapper.get('[data-test=app-version]').text()).toBe('Version')
  answerVersion('2.0.0')
  await settle()
  expect(wrapper.get('[data-test=app-name]').text()).toBe('TESK Helper')
  expect(wrapper.get('[data-test=app-version]').text()).toBe('Version 2.0.0')
  const rows = wrapper.findAll('[data-test=system-facts] tr').map((row) => row.findAll('td').map((cell) => cell.text()))
  expect(rows).toEqual([
    ['App version', '2.0.0'],
    ['Connected server', 'localhost:3000'],
    ['Platform', navigator.platform],
  ])
  expect(double.calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith('app|'))).toEqual(['app|name', 'app|version'])
  wrapper.unmount()
})
