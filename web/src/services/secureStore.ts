// The page's only access to the secure store, which keeps the API key in vault.hold.
import { BaseDirectory, resolveDirectory } from '../bridge/path'
import * as vault from '../bridge/secureStore'
import { VAULT_PASSWORD } from './buildSettings'
import { joinPath } from './paths'

export const VAULT_FILE_NAME = 'vault.hold'
export const VAULT_CLIENT_NAME = 'tesk-helper'
export const API_KEY_RECORD_KEY = 'tesk-api-key'

export const NO_CLIENT_MESSAGE = 'There was an error initiating the secure store.'
export const NO_SNAPSHOT_MESSAGE = 'Failed to initiate secure store.'

export interface SecureStore {
  /** Changes the record in the shell's memory only; `save` writes the snapshot. */
  setRecord(key: string, value: string): Promise<void>
  /** An absent record reads as an empty text. */
  getRecord(key: string): Promise<string>
  save(): Promise<void>
}

// Each is set only after the command that opens it succeeded, so a failed step is retried.
let openSnapshotPath: string | null = null
let openClient: string | null = null

const operations: SecureStore = {
  async setRecord(key, value) {
    if (openSnapshotPath === null || openClient === null) throw new Error(NO_CLIENT_MESSAGE)
    await vault.saveRecord(openSnapshotPath, openClient, key, Array.from(new TextEncoder().encode(value)))
  },
  async getRecord(key) {
    if (openSnapshotPath === null || openClient === null) throw new Error(NO_CLIENT_MESSAGE)
    const bytes = await vault.getRecord(openSnapshotPath, openClient, key)
    if (bytes === null || bytes === undefined) return ''
    return new TextDecoder().decode(Uint8Array.from(bytes))
  },
  async save() {
    if (openSnapshotPath === null) throw new Error(NO_SNAPSHOT_MESSAGE)
    await vault.save(openSnapshotPath)
  },
}

/** Opens the snapshot and the client once per page, then hands out the record operations. */
export async function openSecureStore(): Promise<SecureStore> {
  if (openSnapshotPath === null) {
    const snapshotPath = joinPath(await resolveDirectory(BaseDirectory.AppData), VAULT_FILE_NAME)
    await vault.initialize(snapshotPath, VAULT_PASSWORD)
    openSnapshotPath = snapshotPath
  }
  if (openClient === null) {
    try {
      await vault.loadClient(openSnapshotPath, VAULT_CLIENT_NAME)
    } catch {
      // On the first start the snapshot has no client yet.
      await vault.createClient(openSnapshotPath, VAULT_CLIENT_NAME)
    }
    openClient = VAULT_CLIENT_NAME
  }
  return operations
}
