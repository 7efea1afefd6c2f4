// The platform's record collections: their local folder names and their pages on the platform.

export type CollectionKey = 'jobs' | 'sales' | 'quotes' | 'requests' | 'company' | 'templates'

export const COLLECTION_LABELS: Record<CollectionKey, string> = {
  jobs: 'Valuations',
  sales: 'Sales',
  quotes: 'Quotes',
  requests: 'Requests',
  company: 'Company',
  templates: 'Templates',
}

/** Web path of a record on the platform; the shared collections ignore the reference. */
export const COLLECTION_WEB_PATHS: Record<CollectionKey, (ref: string) => string> = {
  jobs: (ref) => `/valuations/${ref}`,
  sales: (ref) => `/sales/${ref}`,
  quotes: (ref) => `/quotes/${ref}`,
  requests: (ref) => `/requests/${ref}`,
  company: () => '/settings/company-files',
  templates: () => '/settings/report-templates',
}

/** Labels of the template types, the references of the `templates` collection. */
export const TEMPLATE_TYPE_LABELS: Record<string, string> = {
  job: 'Valuations',
  quote: 'Quotes',
  project: 'Projects',
}

const SHARED_COLLECTIONS: ReadonlySet<string> = new Set<CollectionKey>(['company', 'templates'])

const COMPANY_FOLDER_NAME = 'Files'

// Keys come from deep links, so inherited names such as "constructor" must not count as entries.
function isCollectionKey(key: string): key is CollectionKey {
  return Object.hasOwn(COLLECTION_LABELS, key)
}

/** The collection folder inside the local file directory. */
export function collectionFolderName(collection: string): string {
  if (isCollectionKey(collection)) return COLLECTION_LABELS[collection]
  return collection.charAt(0).toUpperCase() + collection.slice(1)
}

/** The record folder inside the collection folder. */
export function refFolderName(collection: string, ref: string): string {
  if (collection === 'templates') {
    return Object.hasOwn(TEMPLATE_TYPE_LABELS, ref) ? TEMPLATE_TYPE_LABELS[ref] : ref
  }
  if (collection === 'company') return COMPANY_FOLDER_NAME
  return ref
}

/** Shared collections have no record archive. */
export function isSharedCollection(collection: string): boolean {
  return SHARED_COLLECTIONS.has(collection)
}

/** The record's page on the platform, or undefined for a collection outside the table. */
export function buildWebUrl(host: string, collection: string, ref: string): string | undefined {
  if (!isCollectionKey(collection)) return undefined
  const hostName = host.replace(/^https?:\/\//, '')
  return `https://${hostName}${COLLECTION_WEB_PATHS[collection](ref)}`
}
