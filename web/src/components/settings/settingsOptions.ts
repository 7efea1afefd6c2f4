// The choices of the settings view's toggles, in the order they are shown.
import type { ServerMode, ThemePreference } from '../../stores/app'
import type { LogLevelName } from '../../stores/log'

export interface Option<T extends string> {
  value: T
  text: string
  icon: string
}

export const SERVER_OPTIONS: readonly Option<ServerMode>[] = [
  { value: 'live', text: 'Live site', icon: 'mdi-earth' },
  { value: 'staging', text: 'Test system', icon: 'mdi-flask-outline' },
  { value: 'custom', text: 'Custom host', icon: 'mdi-link-edit' },
]

export const THEME_OPTIONS: readonly Option<ThemePreference>[] = [
  { value: 'light', text: 'Light', icon: 'mdi-white-balance-sunny' },
  { value: 'system', text: 'System', icon: 'mdi-desktop-tower-monitor' },
  { value: 'dark', text: 'Dark', icon: 'mdi-weather-night' },
]

export const LOG_LEVEL_OPTIONS: readonly Option<LogLevelName>[] = [
  { value: 'error', text: 'Error', icon: 'mdi-close-circle' },
  { value: 'warn', text: 'Warn', icon: 'mdi-alert' },
  { value: 'info', text: 'Info', icon: 'mdi-information' },
  { value: 'debug', text: 'Debug', icon: 'mdi-bug' },
  { value: 'trace', text: 'Trace', icon: 'mdi-dots-horizontal' },
]

/** The platform's page that shows the user's API key, on the host the program talks to. */
export function apiKeyPageUrl(apiHost: string): string {
  return `https://${apiHost.replace(/^https?:\/\//, '')}/settings/my-settings?action=copyApiKey`
}

/** An error object as "Name: message", anything else as its text. */
export function describeError(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error)
}
