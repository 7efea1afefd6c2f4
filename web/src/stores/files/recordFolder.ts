import { collectionFolderName, refFolderName } from '../../services/collections'
import { joinPath } from '../../services/paths'

export const EDITING_FOLDER = 'Editing'
export const ATTACHMENTS_FOLDER = 'Attachments'

/** The platform record a checked-out file belongs to. */
export interface RecordSource {
  srcCollection: string
  srcRef: string
}

/** "Collection folder/record folder": the key of a record's group, the same for every local file directory. */
export function groupKeyOf(source: RecordSource): string {
  return `${collectionFolderName(source.srcCollection)}/${refFolderName(source.srcCollection, source.srcRef)}`
}

/** The record folder, computed afresh from the local file directory of the moment. */
export function recordFolderOf(localFileDir: string, source: RecordSource): string {
  return joinPath(
    localFileDir,
    collectionFolderName(source.srcCollection),
    refFolderName(source.srcCollection, source.srcRef),
  )
}
