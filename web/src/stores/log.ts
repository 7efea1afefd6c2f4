import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { listen } from '../bridge/event'
import { LOG_EVENT, LogLevel, type LogEventPayload } from '../bridge/log'
import { loadSettingsStore } from '../services/settingsFile'

export type { LogEventPayload } from '../bridge/log'

export type LogLevelName = 'error' | 'warn' | 'info' | 'debug' | 'trace'

export interface LogEntry {
  level: LogLevelName
  message: string
  /** "app", "runtime", "system", the raw log target, or empty for a line of unexpected form. */
  source: string
  /** Time of receipt, ISO-8601 in UTC to the millisecond. */
  timestamp: string
}

/** A lower rank is more severe. */
export const LEVEL_RANK: Record<LogLevelName, number> = {
  error: 0,
  warn: 1,
  info: 2,
  debug: 3,
  trace: 4,
}

export const MAX_LOG_ENTRIES = 500

export const LOG_LEVEL_KEY = 'logLevel'
export const LOG_PANEL_SIZE_KEY = 'logPanelSize'

const DEFAULT_MIN_LEVEL: LogLevelName = 'info'
const DEFAULT_PANEL_SIZE = 25

/**
 * Target prefixes of the native framework layer's own records: the layer logs under module paths
 * of one root (src/webview_framework/log_targets.h), window and web-view parts included.
 */
export const RUNTIME_TARGET_PREFIXES = ['webview_framework'] as const

/** Target of the shell's own records. */
const SHELL_TARGET = 'helper'
/** Target prefix of page records written with the caller's location. */
const PAGE_TARGET_PREFIX = 'webview:'

const LEVEL_NAMES: Record<number, LogLevelName> = {
  [LogLevel.Trace]: 'trace',
  [LogLevel.Debug]: 'debug',
  [LogLevel.Info]: 'info',
  [LogLevel.Warn]: 'warn',
  [LogLevel.Error]: 'error',
}

export function levelName(level: number): LogLevelName {
  return Object.hasOwn(LEVEL_NAMES, level) ? LEVEL_NAMES[level] : 'info'
}

export function isLevelName(value: unknown): value is LogLevelName {
  return typeof value === 'string' && Object.hasOwn(LEVEL_RANK, value)
}

export function classifyLogSource(target: string): string {
  if (target.startsWith(PAGE_TARGET_PREFIX)) return 'app'
  if (RUNTIME_TARGET_PREFIXES.some((prefix) => target.startsWith(prefix))) return 'runtime'
  if (target === SHELL_TARGET) return 'system'
  return target
}

// An ESC or single-byte CSI, parameter characters, and one final character.
const CONTROL_SEQUENCE = /[\u001b\u009b][[()#;?]*(?:[0-9]{1,4}(?:;[0-9]{0,4})*)?[0-9A-ORZcf-nqry=><]/g

// Date, time and level brackets are skipped; the fourth bracket is the target.
const LOG_LINE = /^(?:\[.*?\]){3}\[(.*?)\]\s*(.*)/

export function stripControlSequences(text: string): string {
  return text.replace(CONTROL_SEQUENCE, '')
}

/** Source and message of a log line; a line of unexpected form is kept whole with no source. */
export function parseLogLine(line: string): { source: string; message: string } {
  const text = stripControlSequences(line)
  const match = LOG_LINE.exec(text)
  if (!match) return { source: '', message: text }
  return { source: classifyLogSource(match[1]), message: match[2] }
}

export const useLogStore = defineStore('log', () => {
  const entries = ref<LogEntry[]>([])
  const minLevel = ref<LogLevelName>(DEFAULT_MIN_LEVEL)
  const isExpanded = ref(false)
  const unreadErrorCount = ref(0)
  const panelSize = ref<number>(DEFAULT_PANEL_SIZE)

  const filteredEntries = computed(() =>
    entries.value.filter((entry) => LEVEL_RANK[entry.level] <= LEVEL_RANK[minLevel.value]),
  )

  function addEntry(payload: LogEventPayload): void {
    const { source, message } = parseLogLine(payload.message)
    const level = levelName(payload.level)
    entries.value.push({ level, message, source, timestamp: new Date().toISOString() })
    if (entries.value.length > MAX_LOG_ENTRIES) {
      entries.value = entries.value.slice(-MAX_LOG_ENTRIES)
    }
    if (!isExpanded.value && (level === 'error' || level === 'warn')) {
      unreadErrorCount.value += 1
    }
  }

  async function init(): Promise<void> {
    const store = await loadSettingsStore()
    const storedLevel = await store.get<unknown>(LOG_LEVEL_KEY)
    if (isLevelName(storedLevel)) minLevel.value = storedLevel
    const storedSize = await store.get<number | null>(LOG_PANEL_SIZE_KEY)
    if (storedSize !== undefined && storedSize !== null) panelSize.value = storedSize
    await listen<LogEventPayload>(LOG_EVENT, (event) => addEntry(event.payload))
  }

  function clear(): void {
    entries.value = []
    unreadErrorCount.value = 0
  }

  function markRead(): void {
    unreadErrorCount.value = 0
  }

  // Opening the panel reads everything; sync so no record slips in between.
  watch(isExpanded, (expanded) => expanded && markRead(), { flush: 'sync' })

  async function setMinLevel(level: LogLevelName): Promise<void> {
    minLevel.value = level
    const store = await loadSettingsStore()
    await store.set(LOG_LEVEL_KEY, level)
    await store.save()
  }

  async function setPanelSize(size: number): Promise<void> {
    panelSize.value = size
    const store = await loadSettingsStore()
    await store.set(LOG_PANEL_SIZE_KEY, size)
    await store.save()
  }

  return {
    entries,
    minLevel,
    isExpanded,
    unreadErrorCount,
    panelSize,
    filteredEntries,
    init,
    clear,
    markRead,
    setMinLevel,
    setPanelSize,
  }
})
