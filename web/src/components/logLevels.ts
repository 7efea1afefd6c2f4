import type { LogLevelName } from '../stores/log'

// How the log bar and the log panel show a level: its icon, its theme colour and its menu title.

export const LEVEL_ICONS: Record<LogLevelName, string> = {
  error: 'mdi-close-circle',
  warn: 'mdi-alert',
  info: 'mdi-information',
  debug: 'mdi-bug',
  trace: 'mdi-dots-horizontal',
}

export const LEVEL_COLORS: Record<LogLevelName, string> = {
  error: 'error',
  warn: 'warning',
  info: 'info',
  debug: 'on-surface-variant',
  trace: 'on-surface-variant',
}

export interface LogLevelOption {
  value: LogLevelName
  title: string
}

export const LOG_LEVEL_OPTIONS: readonly LogLevelOption[] = [
  { value: 'error', title: 'Error' },
  { value: 'warn', title: 'Warn' },
  { value: 'info', title: 'Info' },
  { value: 'debug', title: 'Debug' },
  { value: 'trace', title: 'Trace' },
]

/** The level's name as the level menu's button shows it: "info" becomes "Info". */
export function levelLabel(level: LogLevelName): string {
  return level.charAt(0).toUpperCase() + level.slice(1)
}

/** Time of day of an ISO timestamp on the 12-hour clock, in the web view's locale: "02:05:09 PM". */
export function formatLogTime(timestamp: string): string {
  return new Date(timestamp).toLocaleTimeString(undefined, {
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hour12: true,
  })
}

/** A theme colour by name as a CSS colour; the kit has no text classes for its "on-" colours. */
export function themeColor(name: string): string {
  return `rgb(var(--v-theme-${name}))`
}
