import { exists } from '../../bridge/file'
import { joinPath } from '../../services/paths'

/** A name from a link or the server that would leave its folder: it holds a separator or is "." or "..". */
export function isUnsafePathPart(part: string): boolean {
  return part.includes('/') || part.includes('\\') || part === '.' || part === '..'
}

// Control characters (terminal escapes among them) and bidirectional controls: a name holding one
// shows as something other than what it is, such as "invoice\u202excod.exe" as "invoiceexe.docx".
const DECEPTIVE_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu

/** Names an office editor gives its lock file beside a document; one would mark that document open. */
function looksLikeOfficeLock(name: string): boolean {
  return name.startsWith('~$') || (name.startsWith('.~lock.') && name.endsWith('#'))
}

/** A file name from the server that must not be written: it leaves its folder, deceives, or mimics a lock file. */
export function isUnsafeServerFileName(name: string): boolean {
  return isUnsafePathPart(name) || name.search(DECEPTIVE_CHARACTERS) >= 0 || looksLikeOfficeLock(name)
}

/** The name with each control character written as <U+XXXX>, so a message or log line shows what was sent. */
export function visibleFileName(name: string): string {
  return name.replace(
    DECEPTIVE_CHARACTERS,
    (character) => `<U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}>`,
  )
}

function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, '']
}

/**
 * The first of "name", "base (1).ext", "base (2).ext"… that does not exist in `folder`.
 * A name handed out through `reserved` counts as taken until its owner releases it: two
 * downloads into one folder never pick the same name, whatever order their answers come in.
 */
export async function uniqueFileName(folder: string, name: string, reserved?: Set<string>): Promise<string> {
  const [base, extension] = splitExtension(name)
  let candidate = name
  for (let counter = 1; ; counter++) {
    const path = joinPath(folder, candidate)
    // Tested again after the wait: another caller may have reserved the name meanwhile.
    if (!reserved?.has(path) && !(await exists(path)) && !reserved?.has(path)) {
      reserved?.add(path)
      return candidate
    }
    candidate = `${base} (${counter})${extension}`
  }
}
