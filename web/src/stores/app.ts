import { defineStore } from 'pinia'
import { computed, nextTick, ref, watch, type Ref } from 'vue'
import { BaseDirectory, resolveDirectory } from '../bridge/path'
import { apiBaseUrl, errorMessage } from '../services/api'
import { PRODUCTION_HOST, STAGING_HOST } from '../services/buildSettings'
import { askQuestionDefaultingToNo } from '../services/dialogs'
import { logError, logInfo, logWarn } from '../services/logger'
import { joinPath } from '../services/paths'
import { API_KEY_RECORD_KEY, openSecureStore } from '../services/secureStore'
import { loadSettingsStore } from '../services/settingsFile'
import { showMainWindow } from '../services/window'

export type ServerMode = 'live' | 'staging' | 'custom'
export type ThemePreference = 'light' | 'system' | 'dark'

export const LOCAL_FILE_DIR_NAME = 'TESK Helper'

/** Hosts of the fixed server modes; "custom" takes `customApiHost` instead. */
export const SERVER_HOSTS: Readonly<Record<string, string>> = {
  live: PRODUCTION_HOST,
  staging: STAGING_HOST,
}

const MASK = '****'

/** Asks whether the key may go to a server that a link names. */
async function confirmLinkHost(host: string): Promise<boolean> {
  await showMainWindow()
  return askQuestionDefaultingToNo(
    `A link asks to use the server ${host}. Your API key will be sent to ${host} with every request. Use this server?`,
    'Confirm server',
    'warning',
  )
}

/** How the key is shown: short keys reveal nothing, longer ones their first and last four. */
export function maskApiKey(key: string): string {
  const chars = Array.from(key)
  if (chars.length <= 8) return MASK
  return `${chars.slice(0, 4).join('')}...${chars.slice(-4).join('')}`
}

async function writeSetting(key: string, value: unknown): Promise<void> {
  try {
    const store = await loadSettingsStore()
    await store.set(key, value)
    await store.save()
  } catch {
    // The value stays in memory; a later change writes the file again.
  }
}

/** A setting that writes itself to settings.json after every change to a different value. */
function persistedRef<T>(key: string, initial: T): Ref<T> {
  const value = ref(initial) as Ref<T>
  watch(value, (next) => void writeSetting(key, next))
  return value
}

export const useAppStore = defineStore('app', () => {
  const serverMode = persistedRef<ServerMode>('serverMode', 'live')
  const customApiHost = persistedRef('customApiHost', '')
  const localFileDir = persistedRef('localFileDir', '')
  const cleanupThresholdDays = persistedRef('cleanupThresholdDays', 5)
  const themePreference = persistedRef<ThemePreference>('themePreference', 'system')

  const persisted: Record<string, Ref<unknown>> = {
    serverMode,
    customApiHost,
    localFileDir,
    cleanupThresholdDays,
    themePreference,
  }

  const authTokenFull = ref('')
  const authTokenMasked = ref('')
  const hasAuthToken = computed(() => authTokenMasked.value !== '')

  const apiHost = computed(() =>
    Object.hasOwn(SERVER_HOSTS, serverMode.value) ? SERVER_HOSTS[serverMode.value] : customApiHost.value,
  )

  let initialised = false

  watch(serverMode, (mode) => {
    if (initialised) void logInfo(`Server mode changed to ${mode} (${apiHost.value})`)
  })


  async function loadPersistedRefs(): Promise<void> {
    const store = await loadSettingsStore()
    const keys = Object.keys(persisted)
    const values = await Promise.all(keys.map((key) => store.get(key)))
    keys.forEach((key, index) => {
      const value = values[index]
      if (value !== undefined && value !== null) persisted[key].value = value
    })
  }

  async function loadApiKey(): Promise<void> {
    try {
      const key = await (await openSecureStore()).getRecord(API_KEY_RECORD_KEY)
      authTokenFull.value = key
      authTokenMasked.value = key ? maskApiKey(key) : ''
    } catch (error) {
      // The program runs as if no key were set; the log says why, as a key may well be stored.
      await logWarn(`The stored API key could not be read: ${errorMessage(error)}`)
    }
  }

  async function init(): Promise<void> {
    await Promise.all([loadPersistedRefs(), loadApiKey()])
    if (!localFileDir.value) {
      localFileDir.value = joinPath(await resolveDirectory(BaseDirectory.Document), LOCAL_FILE_DIR_NAME)
    }
    // Let the watchers see the loaded values before mode changes start being logged.
    await nextTick()
    initialised = true
  }

  async function setAuthToken(key: string): Promise<void> {
    const trimmed = key.trim()
    if (!trimmed) return
    const vault = await openSecureStore()
    await vault.setRecord(API_KEY_RECORD_KEY, trimmed)
    await vault.save()
    authTokenFull.value = trimmed
    authTokenMasked.value = maskApiKey(trimmed)
    await logInfo('API key updated')
  }

  async function clearAuthToken(): Promise<void> {
    try {
      const vault = await openSecureStore()
      // The record is overwritten, never removed.
      await vault.setRecord(API_KEY_RECORD_KEY, '')
      await vault.save()
      authTokenFull.value = ''
      authTokenMasked.value = ''
      await logInfo('API key cleared')
    } catch {
      await logError(`Error deleting ${API_KEY_RECORD_KEY}`)
    }
  }

  /**
   * Adopts the host of an edit request; a refused host throws before anything changes. Any web page
   * can make a link, so a host that is neither the current one nor one of the platform's own is
   * adopted only when the user agrees. Answers false when the user declined: nothing changed.
   */
  async function updateHostFromDeepLink(host: string): Promise<boolean> {
    if (!host) return true
    apiBaseUrl(host)
    if (host === apiHost.value) return true
    if (host !== PRODUCTION_HOST && host !== STAGING_HOST && !(await confirmLinkHost(host))) return false
    // Exact text comparisons: a host written with a scheme or a port is a custom host.
    if (host === PRODUCTION_HOST) {
      serverMode.value = 'live'
    } else if (host === STAGING_HOST) {
      serverMode.value = 'staging'
    } else {
      customApiHost.value = host
      serverMode.value = 'custom'
    }
    await logInfo(`API host updated from deep link: ${host}`)
    return true
  }

  async function commitCustomApiHost(): Promise<void> {
    await logInfo(`Custom API host set to ${customApiHost.value}`)
  }

  return {
    serverMode,
    customApiHost,
    localFileDir,
    cleanupThresholdDays,
    themePreference,
    authTokenFull,
    authTokenMasked,
    hasAuthToken,
    apiHost,
    init,
    setAuthToken,
    clearAuthToken,
    updateHostFromDeepLink,
    commitCustomApiHost,
  }
})
