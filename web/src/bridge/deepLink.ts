import { invoke } from './core'

/** The event that carries each deep link forwarded to the running program. */
export const DEEP_LINK_EVENT = 'deep-link://new-url'

/** The most recent deep link as a one-element list, or null when the program was given none. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('deep-link|get-current')
}
