import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LogLevel } from '../bridge/log'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { checkForUpdates, updateQuestion } from './updateFlow'

// The hand-over of waiting links is the intake's own business (tested there); here only its place
// in the flow counts, so it shows up among the shell's calls.
vi.mock('./deepLinkIntake', () => ({
  handOverWaitingLinks: async () => {
    double.calls.push({ cmd: 'hand over waiting links', args: {} })
  },
}))

const OFFER = {
  rid: 7,
  currentVersion: '2.0.0',
  version: '2.1.0',
  date: null,
  body: null,
  rawJson: { version: 'v2.1.0' },
}
const QUESTION =
  'A new version of TESK Helper is available: 2.1.0.\n\n' +
  'The helper will restart automatically after the update is installed. If you have files checked out, ' +
  'send them back or discard them first to avoid losing work.\n\nInstall now?'

let double: BridgeDouble
beforeEach(() => {
  double = installBridgeDouble()
  double.on('log|write', () => null)
  for (const cmd of ['window|un-minimise', 'window|show', 'window|set-focus']) double.on(cmd, () => null)
})
afterEach(() => double.uninstall())

function logged(): [number, string][] {
  return double.callsOf('log|write').map(({ args }) => {
    const { level, message } = args as { level: number; message: string }
    return [level, message]
  })
}

const fails = (text: string) => () => Promise.reject(text)

// The offer is accepted and everything after it succeeds.
function acceptAndInstall(): void {
  double.on('updater|check', () => OFFER)
  double.on('dialog|message', () => 'Install')
  double.on('updater|download-and-install', () => null)
  double.on('process|restart', () => null)
}

describe('checkForUpdates', () => {
  // Each case: what the check, the question, the install and the restart answer; the log lines;
  // whether the install and the restart were asked for.
  it.each<{
    name: string
    check: () => unknown
    answer?: string
    install?: () => unknown
    restart?: () => unknown
    lines: [number, string][]
    installs: number
    restarts: number
  }>([
    {
      name: 'a failing check is only logged',
      check: fails('Could not fetch a valid release JSON from the remote'),
      lines: [[LogLevel.Warn, 'Update check failed: Could not fetch a valid release JSON from the remote']],
      installs: 0,
      restarts: 0,
    },
    {
      name: 'no offer',
      check: () => null,
      lines: [[LogLevel.Info, 'Helper is up to date']],
      installs: 0,
      restarts: 0,
    },
    {
      name: 'a build that does not check says nothing more',
      check: () => ({ updatesOff: true }),
      lines: [],
      installs: 0,
      restarts: 0,
    },
    {
      name: 'Later declines',
      check: () => OFFER,
      answer: 'Later',
      lines: [
        [LogLevel.Info, 'Update available: 2.0.0 → 2.1.0'],
        [LogLevel.Info, 'User declined update'],
      ],
      installs: 0,
      restarts: 0,
    },
    {
      name: 'a box closed without a button declines',
      check: () => OFFER,
      answer: 'Cancel',
      lines: [
        [LogLevel.Info, 'Update available: 2.0.0 → 2.1.0'],
        [LogLevel.Info, 'User declined update'],
      ],
      installs: 0,
      restarts: 0,
    },
    {
      name: 'Install installs, then relaunches',
      check: () => OFFER,
      answer: 'Install',
      install: () => null,
      restart: () => null,
      lines: [
        [LogLevel.Info, 'Update available: 2.0.0 → 2.1.0'],
        [LogLevel.Info, 'Downloading and installing update…'],
        [LogLevel.Info, 'Update installed, relaunching'],
      ],
      installs: 1,
      restarts: 1,
    },
    {
      name: 'a package that does not verify keeps the program running',
      check: () => OFFER,
      answer: 'Install',
      install: fails('The signature verification failed'),
      lines: [
        [LogLevel.Info, 'Update available: 2.0.0 → 2.1.0'],
        [LogLevel.Info, 'Downloading and installing update…'],
        [LogLevel.Warn, 'Update install failed: The signature verification failed'],
      ],
      installs: 1,
      restarts: 0,
    },
    {
      name: 'a failing restart is logged',
      check: () => OFFER,
      answer: 'Install',
      install: () => null,
      restart: () => Promise.reject(new Error('no event loop')),
      lines: [
        [LogLevel.Info, 'Update available: 2.0.0 → 2.1.0'],
        [LogLevel.Info, 'Downloading and installing update…'],
        [LogLevel.Info, 'Update installed, relaunching'],
        [LogLevel.Warn, 'Update install failed: no event loop'],
      ],
      installs: 1,
      restarts: 1,
    },
  ])('$name', async ({ check, answer, install, restart, lines, installs, restarts }) => {
    double.on('updater|check', check)
    if (answer) double.on('dialog|message', () => answer)
    if (install) double.on('updater|download-and-install', install)
    if (restart) double.on('process|restart', restart)

    await expect(checkForUpdates()).resolves.toBeUndefined()

    expect(logged()).toEqual(lines)
    expect(double.callsOf('updater|check')).toHaveLength(1)
    expect(double.callsOf('updater|download-and-install')).toHaveLength(installs)
    expect(double.callsOf('process|restart')).toHaveLength(restarts)
    expect(double.callsOf('window|set-focus')).toHaveLength(answer ? 1 : 0)
  })

  it('asks with the three-paragraph question after bringing the window forward', async () => {
    double.on('updater|check', () => OFFER)
    double.on('dialog|message', () => 'Later')
    await checkForUpdates()
    expect(updateQuestion('2.1.0')).toBe(QUESTION)
    const order = double.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'log|write')
    expect(order).toEqual(['updater|check', 'window|un-minimise', 'window|show', 'window|set-focus', 'dialog|message'])
    expect(double.callsOf('dialog|message')[0].args).toEqual({
      message: QUESTION,
      title: 'Update available',
      kind: 'info',
      buttons: { ok: 'Install', cancel: 'Later' },
    })
  })

  it('installs the offered handle with a progress channel', async () => {
    acceptAndInstall()
    await checkForUpdates()
    const { rid, onEvent } = double.callsOf('updater|download-and-install')[0].args as { rid: number; onEvent: string }
    expect(rid).toBe(7)
    expect(onEvent).toMatch(/^__CHANNEL__:\d+$/)
  })

  it('hands the links that wait for the listener over to the next process before it relaunches', async () => {
    acceptAndInstall()
    await checkForUpdates()
    const order = double.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'log|write')
    expect(order.slice(-3)).toEqual(['updater|download-and-install', 'hand over waiting links', 'process|restart'])
  })

  it('passes a failing question on to the start-up sequence', async () => {
    double.on('updater|check', () => OFFER)
    double.on('dialog|message', fails('no display'))
    await expect(checkForUpdates()).rejects.toBe('no display')
    expect(double.callsOf('updater|download-and-install')).toEqual([])
  })
})
