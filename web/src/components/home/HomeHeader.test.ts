import { expect, it } from 'vitest'
import { mountWithKit, testPinia } from '../testKit'
import HomeHeader from './HomeHeader.vue'

it.each([
  [0, 0, 'No files checked out', []],
  [1, 1, '1 file across 1 record', ['1', '1']],
  [2, 1, '2 files across 1 record', ['2', '1']],
  [5, 3, '5 files across 3 records', ['5', '3']],
])('%i files in %i records read %j', (fileCount, recordCount, text, bold) => {
  const wrapper = mountWithKit(HomeHeader, { pinia: testPinia(), props: { fileCount, recordCount } })
  const subtitle = wrapper.get('[data-test=subtitle]')
  expect(subtitle.text().replace(/\s+/g, ' ')).toBe(text)
  expect(subtitle.findAll('strong').map((element) => element.text())).toEqual(bold)
  wrapper.unmount()
})
