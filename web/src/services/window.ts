import { setFocus, show, unminimize } from '../bridge/window'

/**
 * Brings the page's window to the front before a message box or question. It never
 * fails: a window that cannot be raised leaves the box wherever the desktop puts it.
 */
export async function showMainWindow(): Promise<void> {
  try {
    await unminimize()
    await show()
    await setFocus()
  } catch {
    // Deliberately silent: raising is a courtesy, the box still appears.
  }
}
