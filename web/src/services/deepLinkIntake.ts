import type { EditRequest } from '../stores/fileTypes'

// Placeholder so the page's frame builds before the deep-link intake lands: no deep link is ever
// current and none is listened for. The intake's own module replaces this file.

export async function hasColdStartDeepLink(): Promise<boolean> {
  return false
}

export async function startDeepLinkListener(_handler: (request: EditRequest) => Promise<void>): Promise<void> {}
