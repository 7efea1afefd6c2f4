import { apiBaseUrl, errorMessage, unlockAttachment, uploadAttachment } from '../../services/api'
import type { CheckedOutFile } from '../fileTypes'

/** The platform calls about one checked-out record, all sent to the host it was checked out from. */
export interface RecordPlatform {
  /** Why the host rule refuses that host now, or null when calls may go there. */
  refusal: string | null
  upload(data: Uint8Array): Promise<void>
  unlock(): Promise<void>
}

interface Settings {
  apiHost: string
  authTokenFull: string
}

/**
 * Binds the record's calls to its own host, never to the one chosen since: an edit goes back to
 * the platform it came from, and a later link cannot redirect it. The host rule is applied again,
 * as it may refuse now what it allowed then. Records stored without a host go to the current one.
 */
export function recordPlatform(file: CheckedOutFile, settings: Settings): RecordPlatform {
  const host = file.srcHost || settings.apiHost
  const key = settings.authTokenFull
  let refused: unknown = null
  try {
    apiBaseUrl(host)
  } catch (error) {
    refused = error
  }
  const call = (send: () => Promise<void>) => (refused ? Promise.reject(refused) : send())
  return {
    refusal: refused ? errorMessage(refused) : null,
    upload: (data) => call(() => uploadAttachment(host, key, file.attachmentId, data, file.filename, file.mimetype)),
    unlock: () => call(() => unlockAttachment(host, key, file.attachmentId)),
  }
}
