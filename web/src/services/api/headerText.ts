const utf8 = new TextDecoder('utf-8', { fatal: true })

/**
 * The text of a response header value. Values arrive as byte strings (one character per byte of
 * their UTF-8 form, as the fetch wrapper and the web's own fetch give them); a value that is not
 * such a string, or whose bytes are not UTF-8, is returned as it is.
 */
export function headerText(value: string): string {
  const bytes = new Uint8Array(value.length)
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i)
    if (code > 0xff) return value
    bytes[i] = code
  }
  try {
    return utf8.decode(bytes)
  } catch {
    return value
  }
}
