import { defineStore } from 'pinia'
import { ref } from 'vue'
import { message } from '../bridge/dialog'
import { logError } from '../services/logger'
import { showMainWindow } from '../services/window'

export type NotificationKind = 'success' | 'info' | 'warning'

export interface NotificationItem {
  text: string
  /** The kind, also the theme colour of the message. */
  color: NotificationKind
  icon: string
  /** Milliseconds the message stays on screen. */
  timeout: number
}

export const NOTIFICATION_ICONS: Record<NotificationKind, string> = {
  success: 'mdi-check-circle-outline',
  info: 'mdi-information-outline',
  warning: 'mdi-alert-outline',
}

export const NOTIFICATION_TIMEOUTS: Record<NotificationKind, number> = {
  success: 4000,
  info: 4000,
  warning: 6000,
}

export const ERROR_BOX_TITLE = 'Error'

export const useNotificationsStore = defineStore('notifications', () => {
  /** Waiting messages, oldest first; the application component takes them from the front. */
  const queue = ref<NotificationItem[]>([])

  function push(kind: NotificationKind, text: string): void {
    queue.value.push({
      text,
      color: kind,
      icon: NOTIFICATION_ICONS[kind],
      timeout: NOTIFICATION_TIMEOUTS[kind],
    })
  }

  const success = (text: string): void => push('success', text)
  const info = (text: string): void => push('info', text)
  const warning = (text: string): void => push('warning', text)

  /** Errors never queue: they are logged and shown in a modal box; resolves once it is closed. */
  async function error(text: string): Promise<void> {
    await logError(text)
    await showMainWindow()
    await message(text, { title: ERROR_BOX_TITLE, kind: 'error' })
  }

  return { queue, success, info, warning, error }
})
