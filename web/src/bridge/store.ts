import { Resource, invoke } from './core'

/**
 * One open file of the key-value store. Changes stay in the shell's memory until a save
 * (or the shell's own auto-save), so callers save right after each set.
 */
export class Store extends Resource {
  static async load(path: string): Promise<Store> {
    return new Store(await invoke<number>('store|load', { path }))
  }

  /** The stored value, or undefined when the key is absent. */
  async get<T>(key: string): Promise<T | undefined> {
    const [value, found] = await invoke<[T, boolean]>('store|get', { rid: this.rid, key })
    return found ? value : undefined
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke('store|set', { rid: this.rid, key, value })
  }

  async save(): Promise<void> {
    await invoke('store|save', { rid: this.rid })
  }
}
