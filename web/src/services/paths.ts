// Every local path of the page is built with these two helpers.

/**
 * The platform's path separator, read once when the script loads. The shell defines the
 * bridge before any page script runs; only tests load this module without it.
 */
export const PATH_SEPARATOR: string = window.__HELPER_BRIDGE__?.pathSeparator ?? '/'

/** Joins the parts with the separator and nothing else: no normalisation. */
export function joinPath(...parts: string[]): string {
  return parts.join(PATH_SEPARATOR)
}

/** The text before the last "/" or "\", unless that separator is the first character. */
export function parentDir(path: string): string {
  const index = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return index > 0 ? path.slice(0, index) : path
}
