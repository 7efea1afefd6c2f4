import { exists } from '../../bridge/file'
import { joinPath } from '../../services/paths'

/** A name from a link or the server that would leave its folder: it holds a separator or is "." or "..". */
export function isUnsafePathPart(part: string): boolean {
  return part.includes('/') || part.includes('\\') || part === '.' || part === '..'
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
