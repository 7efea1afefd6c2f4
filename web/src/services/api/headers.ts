export const APP_ID_HEADER_VALUE = 'tesk-helper'
export const APP_VERSION = __APP_VERSION__

/** The three headers of every platform request. */
export function authHeaders(apiKey: string): Record<string, string> {
  return {
    Authorization: `Bearer ${apiKey}`,
    'x-tesk-app-id': APP_ID_HEADER_VALUE,
    'x-tesk-app-version': APP_VERSION,
  }
}
