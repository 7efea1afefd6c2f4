import { LogLevel, writeLog } from '../bridge/log'

// The page's log facade. Every record goes to the shell's log service, tagged with the
// caller's location so the log shows where in the page it came from.

// Each facade function takes the stack itself, first thing, so its frames are: the facade, then
// its caller. Taking it one call deeper would not do: the web view's engine drops the frame of a
// function that ends in a call (a strict-mode tail call), which would cost the facade's own frame.

export function logDebug(message: string): Promise<void> {
  return writeLog(LogLevel.Debug, message, callerLocation(new Error().stack))
}

export function logInfo(message: string): Promise<void> {
  return writeLog(LogLevel.Info, message, callerLocation(new Error().stack))
}

export function logWarn(message: string): Promise<void> {
  return writeLog(LogLevel.Warn, message, callerLocation(new Error().stack))
}

export function logError(message: string): Promise<void> {
  return writeLog(LogLevel.Error, message, callerLocation(new Error().stack))
}

const V8_FRAME_WITH_FUNCTION =
  /at\s+(?<functionName>.*?)\s+\((?<fileName>.*?):(?<lineNumber>\d+):(?<columnNumber>\d+)\)/
const V8_FRAME_WITHOUT_FUNCTION = /at\s+(?<fileName>.*?):(?<lineNumber>\d+):(?<columnNumber>\d+)/

/**
 * The facade caller's frame as "function@file:line:column", from a stack text taken in the
 * facade function; undefined when the stack has no such frame.
 */
export function callerLocation(stack: string | undefined): string | undefined {
  if (!stack) return undefined
  if (stack.startsWith('Error')) {
    // Heading line, then the facade and its caller.
    const frame = stack.split('\n')[2]?.trim()
    if (!frame) return undefined
    const named = frame.match(V8_FRAME_WITH_FUNCTION)?.groups
    if (named) {
      return `${named.functionName}@${named.fileName}:${named.lineNumber}:${named.columnNumber}`
    }
    const anonymous = frame.match(V8_FRAME_WITHOUT_FUNCTION)?.groups
    if (anonymous) {
      return `<anonymous>@${anonymous.fileName}:${anonymous.lineNumber}:${anonymous.columnNumber}`
    }
    return undefined
  }
  // The web view's form: one "function@file:line:column" frame per line.
  const frames = stack
    .split('\n')
    .map((line) => line.split('@'))
    .filter((pieces) => pieces[0] !== '' && pieces[1] !== '[native code]')
  const caller = frames[1]
  if (!caller) return undefined
  return caller.filter((piece) => piece !== '').join('@')
}
