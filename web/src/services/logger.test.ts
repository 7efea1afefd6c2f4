import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installBridgeDouble, type BridgeDouble } from '../bridge/testing'
import { callerLocation, logDebug, logError, logInfo, logWarn } from './logger'

describe('callerLocation', () => {
  it.each<[string, string | undefined, string | undefined]>([
    [
      'engine stack with a named caller',
      'Error\n    at logInfo (http://localhost/a.js:2:2)\n    at handleEditRequest (http://localhost/files.js:30:7)\n    at more (x.js:1:1)',
      'handleEditRequest@http://localhost/files.js:30:7',
    ],
    [
      'engine stack with an anonymous caller',
      'Error\n    at logInfo (a.js:2:2)\n    at http://localhost/files.js:30:7',
      '<anonymous>@http://localhost/files.js:30:7',
    ],
    ['engine stack too short', 'Error\n    at logInfo (a.js:2:2)', undefined],
    ['engine stack with an unreadable frame', 'Error\n    at a (a.js:1:1)\n    at native', undefined],
    [
      'web view stack',
      'logInfo@http://localhost/a.js:2:2\nhandleEditRequest@http://localhost/files.js:30:7\nglobal code@x.js:1:1',
      'handleEditRequest@http://localhost/files.js:30:7',
    ],
    [
      'web view stack of a caller resumed after an await',
      'logInfo@tesk://localhost/assets/index.js:1:200\nrunStartupSequence@tesk://localhost/assets/index.js:1:900\nasyncFunctionResume@[native code]\n@[native code]\npromiseReactionJobWithoutPromise@[native code]\npromiseReactionJob@[native code]',
      'runStartupSequence@tesk://localhost/assets/index.js:1:900',
    ],
    [
      'web view stack skips native and nameless frames',
      'logInfo@a.js:2:2\nforEach@[native code]\n@a.js:9:9\nstep@files.js:3:4',
      'step@files.js:3:4',
    ],
    ['web view stack too short', 'logInfo@a.js:2:2\n', undefined],
    ['no stack', undefined, undefined],
    ['empty stack', '', undefined],
  ])('%s', (_name, stack, location) => {
    expect(callerLocation(stack)).toBe(location)
  })
})

describe('log facade', () => {
  let double: BridgeDouble
  beforeEach(() => {
    double = installBridgeDouble()
    double.on('log|write', () => null)
  })
  afterEach(() => double.uninstall())

  it.each([
    [logDebug, 2],
    [logInfo, 3],
    [logWarn, 4],
    [logError, 5],
  ] as const)('%o writes level %i', async (facade, level) => {
    await facade('text')
    expect(double.calls[0].args).toMatchObject({ level, message: 'text' })
  })

  it("names the facade's caller as the location, also after an await", async () => {
    async function reportProgress() {
      await logInfo('step started')
      await Promise.resolve()
      await logInfo('step done')
    }
    await reportProgress()
    for (const call of double.calls) {
      const { location } = call.args as { location?: string }
      expect(location).toMatch(/^reportProgress@.*logger\.test\.ts:\d+:\d+$/)
    }
  })

  it('fails when the log service refuses the record', async () => {
    double.on('log|write', () => Promise.reject('invalid args'))
    await expect(logWarn('x')).rejects.toBe('invalid args')
  })
})
