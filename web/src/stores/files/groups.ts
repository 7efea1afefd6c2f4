import { buildWebUrl, isSharedCollection } from '../../services/collections'
import { sameItems } from '../../services/sameItems'
import type { CheckedOutFile, EditingGroup, FileGroup } from '../fileTypes'
import { groupKeyOf } from './recordFolder'

/** The list grouped by record folder, groups in the order of their first record. */
export function groupFiles(files: readonly CheckedOutFile[]): FileGroup[] {
  const groups = new Map<string, FileGroup>()
  for (const file of files) {
    const key = groupKeyOf(file)
    let group = groups.get(key)
    if (!group) {
      const slash = key.indexOf('/')
      group = { key, collection: key.slice(0, slash), ref: key.slice(slash + 1), files: [] }
      groups.set(key, group)
    }
    group.files.push(file)
  }
  return [...groups.values()]
}

/** One view model per record folder that still has a primary record. */
export function editingGroupsOf(groups: readonly FileGroup[]): EditingGroup[] {
  const result: EditingGroup[] = []
  for (const group of groups) {
    const primaries = group.files.filter((file) => file.isPrimary)
    if (primaries.length === 0) continue
    const shared = isSharedCollection(group.files[0].srcCollection)
    const report = shared ? null : (primaries.find((file) => file.mode === 'report') ?? null)
    const first = primaries[0]
    const editingGroup: EditingGroup = {
      key: group.key,
      collection: group.collection,
      ref: group.ref,
      report,
      otherEditing: primaries.filter((file) => file !== report),
      supplementary: group.files.filter((file) => !file.isPrimary),
      totalEditing: primaries.length,
    }
    if (first.address !== undefined) editingGroup.address = first.address
    const webUrl = first.srcHost ? buildWebUrl(first.srcHost, first.srcCollection, first.srcRef) : undefined
    if (webUrl !== undefined) editingGroup.webUrl = webUrl
    result.push(editingGroup)
  }
  return result
}

function sameGroup(a: EditingGroup, b: EditingGroup): boolean {
  return (
    a.key === b.key &&
    a.collection === b.collection &&
    a.ref === b.ref &&
    a.address === b.address &&
    a.webUrl === b.webUrl &&
    a.report === b.report &&
    a.totalEditing === b.totalEditing &&
    sameItems(a.otherEditing, b.otherEditing) &&
    sameItems(a.supplementary, b.supplementary)
  )
}

/** Wraps a grouping so that each call hands back the previous object of every group none of whose
 *  records changed: a view then redraws only the record whose group is new. */
export function keepingUnchangedGroups(build: () => EditingGroup[]): () => EditingGroup[] {
  let previous = new Map<string, EditingGroup>()
  return () => {
    const next = new Map<string, EditingGroup>()
    const groups = build().map((group) => {
      const kept = previous.get(group.key)
      const stable = kept && sameGroup(kept, group) ? kept : group
      next.set(group.key, stable)
      return stable
    })
    previous = next
    return groups
  }
}
