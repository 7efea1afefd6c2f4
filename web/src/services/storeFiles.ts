import { helperBridge } from '../bridge/core'
import { Store } from '../bridge/store'

// Each key-value store file is opened once for the page's life and its handle shared by every
// store that keeps keys in it, so they all write one in-memory store. Handles are kept per bridge:
// a handle means something only to the shell that handed it out.
const openFiles = new WeakMap<object, Map<string, Promise<Store>>>()

/** The one handle of key-value store file `name`; a failed load is not kept, so a later call retries. */
export function openStoreFile(name: string): Promise<Store> {
  const bridge = helperBridge()
  let files = openFiles.get(bridge)
  if (!files) openFiles.set(bridge, (files = new Map()))
  let opening = files.get(name)
  if (!opening) {
    opening = Store.load(name)
    files.set(name, opening)
    opening.catch(() => files.delete(name))
  }
  return opening
}
