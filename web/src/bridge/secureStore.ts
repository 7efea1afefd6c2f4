import { invoke } from './core'

// Thin wrappers of the secure store's commands; records travel as lists of byte values.

export async function initialize(snapshotPath: string, password: string): Promise<void> {
  await invoke('secure-store|initialize', { snapshotPath, password })
}

export async function loadClient(snapshotPath: string, client: string): Promise<void> {
  await invoke('secure-store|load-client', { snapshotPath, client })
}

export async function createClient(snapshotPath: string, client: string): Promise<void> {
  await invoke('secure-store|create-client', { snapshotPath, client })
}

/** The record's bytes, or null when it is absent or expired. */
export function getRecord(snapshotPath: string, client: string, key: string): Promise<number[] | null> {
  return invoke<number[] | null>('secure-store|get-record', { snapshotPath, client, key })
}

/** Stores the record in memory only (no lifetime: it never expires); answers the replaced value. */
export function saveRecord(
  snapshotPath: string,
  client: string,
  key: string,
  value: Uint8Array | number[],
): Promise<number[] | null> {
  return invoke<number[] | null>('secure-store|save-record', {
    snapshotPath,
    client,
    key,
    value: Array.from(value),
  })
}

/** Writes the snapshot file. */
export async function save(snapshotPath: string): Promise<void> {
  await invoke('secure-store|save', { snapshotPath })
}
