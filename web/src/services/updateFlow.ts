// Placeholder so the page's frame builds before the update flow lands: it offers nothing.
// The update flow's own module replaces this file.
export async function checkForUpdates(): Promise<void> {}
