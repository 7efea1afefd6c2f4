// The grid reads only the groups' keys and each card reads its own group's cell, so a change of one
// record redraws that one card: the grid, its transitions and the other cards are not touched.
import { inject, provide, shallowRef, watch, type InjectionKey, type ShallowRef } from 'vue'
import { sameItems } from '../../services/sameItems'
import type { EditingGroup } from '../../stores/fileTypes'

export interface CardGroups {
  /** The groups' keys in list order; a new list only when a group comes, goes or moves. */
  keys: Readonly<ShallowRef<readonly string[]>>
  /** The cell holding a group's latest view model; it keeps the last one after the group left. */
  cellOf(key: string): Readonly<ShallowRef<EditingGroup>> | undefined
}

const CARD_GROUPS: InjectionKey<CardGroups> = Symbol('card groups')

export function provideCardGroups(source: () => readonly EditingGroup[]): CardGroups {
  let cells = new Map<string, ShallowRef<EditingGroup>>()
  const keys = shallowRef<readonly string[]>([])
  watch(
    source,
    (groups) => {
      const next = new Map<string, ShallowRef<EditingGroup>>()
      for (const group of groups) {
        const cell = cells.get(group.key)
        // Setting the same object changes nothing, so unchanged cards stay as they are.
        if (cell) cell.value = group
        next.set(group.key, cell ?? shallowRef(group))
      }
      cells = next
      const nextKeys = groups.map((group) => group.key)
      if (!sameItems(keys.value, nextKeys)) keys.value = nextKeys
    },
    { immediate: true },
  )
  const cardGroups: CardGroups = { keys, cellOf: (key) => cells.get(key) }
  provide(CARD_GROUPS, cardGroups)
  return cardGroups
}

export function useCardGroup(key: string): Readonly<ShallowRef<EditingGroup>> {
  const cell = inject(CARD_GROUPS)?.cellOf(key)
  if (!cell) throw new Error(`No record group ${key} on the home view`)
  return cell
}
