/** Runs tasks one at a time per key, in the order they were queued; tasks of other keys run beside them. */
export class Turns {
  // The last task queued for each key; it settles only once every earlier one has.
  private readonly last = new Map<string, Promise<void>>()

  async run<T>(key: string, task: () => Promise<T>): Promise<T> {
    const earlier = this.last.get(key) ?? Promise.resolve()
    let ended!: () => void
    const mine = new Promise<void>((resolve) => (ended = resolve))
    const turn = earlier.then(() => mine)
    this.last.set(key, turn)
    try {
      await earlier
      return await task()
    } finally {
      ended()
      if (this.last.get(key) === turn) this.last.delete(key)
    }
  }

  /** Whether a task of this key runs or waits. */
  isBusy(key: string): boolean {
    return this.last.has(key)
  }
}
