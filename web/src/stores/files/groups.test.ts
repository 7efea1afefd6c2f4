import { expect, it } from 'vitest'
import { group, record } from '../../components/home/recordFixtures'
import type { EditingGroup } from '../fileTypes'
import { keepingUnchangedGroups } from './groups'

it('hands back the previous group object unless one of its records changed', () => {
  const a = group({ key: 'Valuations/J-1', ref: 'J-1' })
  const b = group({ key: 'Valuations/J-2', ref: 'J-2', otherEditing: [record()] })
  let source: EditingGroup[] = [a, b]
  const stable = keepingUnchangedGroups(() => source)
  expect(stable()).toEqual([a, b])

  // The store regroups everything: equal copies, and one record of the second group replaced.
  const changed = record({ status: 'uploading' })
  source = [{ ...a, otherEditing: [...a.otherEditing] }, { ...b, report: changed }]
  const [first, second] = stable()
  expect(first).toBe(a)
  expect(second).not.toBe(b)
  expect(second.report).toBe(changed)

  // A group that left and came back is new; order follows the store.
  source = [second]
  expect(stable()).toEqual([second])
  source = [{ ...second }, { ...a }]
  const [kept, returned] = stable()
  expect(kept).toBe(second)
  expect(returned).not.toBe(a)
})
