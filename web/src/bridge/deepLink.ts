import { invoke } from './core'

/** The event that carries each deep link forwarded to the running program. */
export const DEEP_LINK_EVENT = 'deep-link://new-url'

/**
 * The deep links that no event listener took, oldest first, or null when none wait. Once answered
 * they no longer wait: the next call answers only links taken since.
 */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('deep-link|get-current')
}
