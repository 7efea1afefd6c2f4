// The files store rebuilds every group whenever one record changes. Handing the cards the previous
// group object when nothing in it changed lets Vue repaint only the card whose record changed.
import { computed, type ComputedRef } from 'vue'
import type { CheckedOutFile, EditingGroup } from '../../stores/fileTypes'

const sameList = (a: readonly CheckedOutFile[], b: readonly CheckedOutFile[]) =>
  a.length === b.length && a.every((file, index) => file === b[index])

export function sameGroup(a: EditingGroup, b: EditingGroup): boolean {
  return (
    a.key === b.key &&
    a.collection === b.collection &&
    a.ref === b.ref &&
    a.address === b.address &&
    a.webUrl === b.webUrl &&
    a.report === b.report &&
    a.totalEditing === b.totalEditing &&
    sameList(a.otherEditing, b.otherEditing) &&
    sameList(a.supplementary, b.supplementary)
  )
}

export function useStableGroups(source: () => readonly EditingGroup[]): ComputedRef<EditingGroup[]> {
  let previous = new Map<string, EditingGroup>()
  return computed(() => {
    const next = new Map<string, EditingGroup>()
    const groups = source().map((group) => {
      const kept = previous.get(group.key)
      const stable = kept && sameGroup(kept, group) ? kept : group
      next.set(group.key, stable)
      return stable
    })
    previous = next
    return groups
  })
}
