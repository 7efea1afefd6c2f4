import { invoke } from './core'

/** Level numbers of the log service. */
export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

/** The event that carries every record of the program back to the page. */
export const LOG_EVENT = 'log://log'

/** Payload of the log event: the formatted line and the level number. */
export interface LogEventPayload {
  message: string
  level: number
}

/** Writes one record; its target becomes "webview:" and the location, or "webview" without one. */
export async function writeLog(level: LogLevel, message: string, location?: string): Promise<void> {
  await invoke('log|write', { level, message, location })
}
