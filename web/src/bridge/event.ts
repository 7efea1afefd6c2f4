import { invoke, transformCallback, unregisterCallback } from './core'

export interface HelperEvent<T> {
  event: string
  /** The subscription's event id. */
  id: number
  payload: T
}

export type EventCallback<T> = (event: HelperEvent<T>) => void

/**
 * Subscribes to a named event from any source and answers the subscription's event id.
 * The page's subscriptions live as long as the page, so there is no unlisten.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<number> {
  const callbackId = transformCallback<HelperEvent<T>>(handler)
  try {
    return await invoke<number>('event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    })
  } catch (error) {
    unregisterCallback(callbackId)
    throw error
  }
}
