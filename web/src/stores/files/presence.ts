import { exists } from '../../bridge/file'

/** A presence test for places where a path the file service refuses counts as no file at all. */
export async function existsOrAbsent(path: string): Promise<boolean> {
  try {
    return await exists(path)
  } catch {
    return false
  }
}
