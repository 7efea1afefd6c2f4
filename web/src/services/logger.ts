import { LogLevel, writeLog } from '../bridge/log'

// The page's log facade. Every record goes to the shell's log service, tagged with the
// caller's location so the log shows where in the page it came from.

export function logDebug(message: string): Promise<void> {
  return writeRecord(LogLevel.Debug, message)
}

export function logInfo(message: string): Promise<void> {
  return writeRecord(LogLevel.Info, message)
}

export function logWarn(message: string): Promise<void> {
  return writeRecord(LogLevel.Warn, message)
}

export function logError(message: string): Promise<void> {
  return writeRecord(LogLevel.Error, message)
}

// The stack is taken first thing here, so its frames are: this step, the facade function, the caller.
function writeRecord(level: LogLevel, message: string): Promise<void> {
  const location = callerLocation(new Error().stack)
  return writeLog(level, message, location)
}

const V8_FRAME_WITH_FUNCTION =
  /at\s+(?<functionName>.*?)\s+\((?<fileName>.*?):(?<lineNumber>\d+):(?<columnNumber>\d+)\)/
const V8_FRAME_WITHOUT_FUNCTION = /at\s+(?<fileName>.*?):(?<lineNumber>\d+):(?<columnNumber>\d+)/

/**
 * The facade caller's frame as "function@file:line:column", from a stack text taken in
 * the write step; undefined when the stack has no such frame.
 */
export function callerLocation(stack: string | undefined): string | undefined {
  if (!stack) return undefined
  if (stack.startsWith('Error')) {
    // Heading line, then the write step, the facade and the caller.
    const frame = stack.split('\n')[3]?.trim()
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
  const caller = frames[2]
  if (!caller) return undefined
  return caller.filter((piece) => piece !== '').join('@')
}
