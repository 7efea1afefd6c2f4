// Sizes of the log pane, in percent of the main area's height.

/** The smallest size the pane opens at, and the smallest size that is remembered. */
export const MIN_LOG_PANEL_SIZE = 25
export const MAX_LOG_PANEL_SIZE = 60
export const MIN_PAGE_PANE_SIZE = 30

/** The size the pane opens at: the stored size, but at least the minimum. */
export function logPanelPercent(storedSize: number): number {
  return Math.max(storedSize, MIN_LOG_PANEL_SIZE)
}

/** A drag that ends below the minimum, the collapse to 0 included, keeps the last size worth restoring. */
export function isRememberedSize(size: number): boolean {
  return size >= MIN_LOG_PANEL_SIZE
}
