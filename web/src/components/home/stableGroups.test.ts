import { expect, it } from 'vitest'
import { shallowRef } from 'vue'
import type { EditingGroup } from '../../stores/fileTypes'
import { group, record } from './recordFixtures'
import { useStableGroups } from './stableGroups'

it('hands back the previous group object unless one of its records changed', () => {
  const a = group({ key: 'Valuations/J-1', ref: 'J-1' })
  const b = group({ key: 'Valuations/J-2', ref: 'J-2', otherEditing: [record()] })
  const source = shallowRef<EditingGroup[]>([a, b])
  const stable = useStableGroups(() => source.value)
  expect(stable.value).toEqual([a, b])

  // The store regroups everything: equal copies, and one record of the second group replaced.
  const changed = record({ status: 'uploading' })
  source.value = [{ ...a, otherEditing: [...a.otherEditing] }, { ...b, report: changed }]
  const [first, second] = stable.value
  expect(first).toBe(a)
  expect(second).not.toBe(b)
  expect(second.report).toBe(changed)

  // A group that left and came back is new; order follows the store.
  source.value = [second]
  expect(stable.value).toEqual([second])
  source.value = [{ ...second }, { ...a }]
  expect(stable.value[0]).toBe(second)
  expect(stable.value[1]).not.toBe(a)
})
