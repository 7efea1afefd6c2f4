import type { UnwatchFn, WatchEvent } from '../../bridge/file'

interface WatcherEntry {
  unwatch: UnwatchFn
  fileIds: Set<string>
}

/** Whether the event says the watched folder itself was removed or moved away, which ends its watch. */
export function endsFolderWatch(folder: string, event: WatchEvent): boolean {
  if (!event.paths.includes(folder) || typeof event.type !== 'object' || event.type === null) return false
  const type = event.type as { remove?: unknown; modify?: { kind?: unknown } }
  return type.remove !== undefined || type.modify?.kind === 'rename'
}

/**
 * One folder watch serves every checked-out document in that folder. A watch that is still
 * starting is shared too, so two documents that land in one folder together get one watch.
 */
export class FolderWatchers {
  private readonly entries = new Map<string, WatcherEntry>()
  private readonly starting = new Map<string, Promise<void>>()

  /** The record ids a folder's watch serves, or undefined when the folder is not watched. */
  fileIdsOf(folder: string): ReadonlySet<string> | undefined {
    return this.entries.get(folder)?.fileIds
  }

  /**
   * Adds a record to its folder's watch, starting the watch when there is none. A failure to
   * start reaches the caller and leaves nothing behind.
   */
  async add(folder: string, fileId: string, start: () => Promise<UnwatchFn>): Promise<void> {
    for (;;) {
      const entry = this.entries.get(folder)
      if (entry) {
        entry.fileIds.add(fileId)
        return
      }
      const pending = this.starting.get(folder)
      if (!pending) break
      // Whatever became of that start, look again: join its watch or start one of our own.
      await pending.catch(() => undefined)
    }
    const started = start().then((unwatch) => {
      this.entries.set(folder, { unwatch, fileIds: new Set([fileId]) })
    })
    this.starting.set(folder, started)
    try {
      await started
    } finally {
      this.starting.delete(folder)
    }
  }

  /** Takes a record out of its watch; the last one out stops the watch (the close is not awaited). */
  remove(fileId: string): void {
    for (const [folder, entry] of this.entries) {
      if (!entry.fileIds.delete(fileId)) continue
      if (entry.fileIds.size === 0) {
        this.entries.delete(folder)
        void entry.unwatch()
      }
      return
    }
  }

  /** Forgets a folder's watch that has ended by itself, and closes it; answers the record ids it served. */
  drop(folder: string): string[] {
    const entry = this.entries.get(folder)
    if (!entry) return []
    this.entries.delete(folder)
    void entry.unwatch()
    return [...entry.fileIds]
  }
}
