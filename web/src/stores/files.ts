import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import type { CheckedOutFile, EditRequest } from './fileTypes'

// Placeholder so the page's frame builds before the check-out workflow lands: an empty list that
// never changes. The workflow's own store replaces this file.
export const useFilesStore = defineStore('files', () => {
  const files = ref<CheckedOutFile[]>([])
  const fileCount = computed(() => files.value.filter((file) => file.isPrimary).length)

  async function init(): Promise<void> {}
  async function reconcileStoreWithDisk(): Promise<number> {
    return 0
  }
  async function startLockWatchers(): Promise<void> {}
  async function handleEditRequest(_request: EditRequest): Promise<void> {}
  async function cleanupOldFiles(_days: number): Promise<void> {}

  return { files, fileCount, init, reconcileStoreWithDisk, startLockWatchers, handleEditRequest, cleanupOldFiles }
})
