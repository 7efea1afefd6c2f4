// How the home view and the detail sheet name, date and sort the checked-out files.

/** Where an icon is drawn: the sheet tells video and audio apart, the home view does not. */
export enum IconPlace {
  Home,
  Sheet,
}

interface MimeIconRule {
  matches: (mimetype: string) => boolean
  icon: string
  place?: IconPlace
}

const contains = (...parts: string[]) => (mimetype: string) => parts.some((part) => mimetype.includes(part))
const beginsWith = (prefix: string) => (mimetype: string) => mimetype.startsWith(prefix)

// The first rule that matches wins.
const MIME_ICON_RULES: readonly MimeIconRule[] = [
  { matches: contains('word', 'opendocument.text'), icon: 'mdi-file-word' },
  { matches: contains('excel', 'spreadsheet'), icon: 'mdi-file-excel' },
  { matches: contains('powerpoint', 'presentation'), icon: 'mdi-file-powerpoint' },
  { matches: contains('pdf'), icon: 'mdi-file-pdf-box' },
  { matches: beginsWith('image/'), icon: 'mdi-file-image' },
  { matches: beginsWith('video/'), icon: 'mdi-file-video', place: IconPlace.Sheet },
  { matches: beginsWith('audio/'), icon: 'mdi-file-music', place: IconPlace.Sheet },
  { matches: beginsWith('text/'), icon: 'mdi-file-document-outline' },
]

const FALLBACK_FILE_ICON = 'mdi-file-outline'

export function mimeIcon(mimetype: string, place: IconPlace): string {
  const rule = MIME_ICON_RULES.find(
    (candidate) => (candidate.place === undefined || candidate.place === place) && candidate.matches(mimetype),
  )
  return rule?.icon ?? FALLBACK_FILE_ICON
}

const COLLECTION_ICONS: Readonly<Record<string, string>> = {
  Valuations: 'mdi-home-city-outline',
  Sales: 'mdi-tag-outline',
  Quotes: 'mdi-receipt-text-outline',
  Requests: 'mdi-inbox-arrow-down-outline',
  Company: 'mdi-domain',
}

/** Icon of a group's collection folder name; templates and unknown collections get a folder. */
export function collectionIcon(collection: string): string {
  return Object.hasOwn(COLLECTION_ICONS, collection) ? COLLECTION_ICONS[collection] : 'mdi-folder-outline'
}

const MINUTE_MS = 60_000

/** How long ago a check-out was, in whole minutes, hours or days (always rounded down). */
export function timeAgo(isoTime: string, now: number = Date.now()): string {
  const minutes = Math.floor((now - Date.parse(isoTime)) / MINUTE_MS)
  if (!(minutes >= 1)) return 'just now'
  if (minutes < 60) return `${minutes}m ago`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours}h ago`
  return `${Math.floor(hours / 24)}d ago`
}

/** "n thing" or "n things". */
export function plural(count: number, singular: string, pluralForm = `${singular}s`): string {
  return count === 1 ? singular : pluralForm
}

export type FileTypeKey = 'image' | 'pdf' | 'document' | 'sheet'

export interface FileTypeChip {
  key: FileTypeKey
  text: string
  icon: string
}

export const FILE_TYPE_CHIPS: readonly FileTypeChip[] = [
  { key: 'image', text: 'Image', icon: 'mdi-file-image' },
  { key: 'pdf', text: 'PDF', icon: 'mdi-file-pdf-box' },
  { key: 'document', text: 'Document', icon: 'mdi-file-word' },
  { key: 'sheet', text: 'Sheet', icon: 'mdi-file-excel' },
]

export const FILE_TYPE_EXTENSIONS: Readonly<Record<FileTypeKey, readonly string[]>> = {
  image: ['jpg', 'jpeg', 'png', 'gif', 'bmp', 'webp', 'svg', 'tiff', 'tif', 'heic'],
  pdf: ['pdf'],
  document: ['doc', 'docx', 'odt', 'rtf', 'txt'],
  sheet: ['xls', 'xlsx', 'ods', 'csv', 'tsv'],
}

/** The text after the last "." (the whole name without one), lower-cased, is one of the chip's. */
export function matchesFileType(name: string, key: FileTypeKey): boolean {
  const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase()
  return FILE_TYPE_EXTENSIONS[key].includes(extension)
}

/** The extension in capitals; nothing for a name without one or a dot-file such as ".pdf". */
export function fileExtensionLabel(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : ''
}

export interface NameFilter {
  text: string
  types: readonly FileTypeKey[]
}

export function hasActiveFilters(filter: NameFilter): boolean {
  return filter.text.trim() !== '' || filter.types.length > 0
}

/** Keeps the files whose name holds the text (any case) and that match one selected type, in order. */
export function filterByName<T extends { filename: string }>(files: readonly T[], filter: NameFilter): T[] {
  const needle = filter.text.trim().toLowerCase()
  return files.filter(
    (file) =>
      (needle === '' || file.filename.toLowerCase().includes(needle)) &&
      (filter.types.length === 0 || filter.types.some((key) => matchesFileType(file.filename, key))),
  )
}
