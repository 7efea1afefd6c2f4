import { DEEP_LINK_EVENT, getCurrent } from '../bridge/deepLink'
import { listen } from '../bridge/event'
import { setFocus, show } from '../bridge/window'
import type { EditRequest } from '../stores/fileTypes'
import { logInfo, logWarn } from './logger'
import { loadSettingsStore } from './settingsFile'

// The page's side of the deep links: the link the program was started with, and every link a later
// launch forwards. The shell sends each link as an event and keeps those that no listener took until
// the page reads them, so the event listener exists before the one read: every link then comes
// either in the read or as an event, never both. Links that arrive while the start-up runs wait their
// turn. Links still waiting when an installed update restarts the program are left in the settings
// file for the new process, which handles them as it would the link it was started with.

const HANDED_OVER_KEY = 'handedOverLinks'

export type EditRequestHandler = (request: EditRequest) => Promise<void>
/** Told of each link's request as soon as the link is passed on, before its turn to be handled comes. */
export type EditRequestAnnouncer = (request: EditRequest) => void

interface Intake {
  /** The links the shell kept for the page, read once the listener existed. */
  read: string[]
  /** Links that the process before a restart left unhandled. */
  handedOver: string[]
  /** Links to handle at start-up: the handed-over ones, then the read ones. */
  coldStart: string[]
  /** Lists of links that arrived as events before the listener went live, oldest first. */
  arrived: string[][]
  /** Handles the arrived lists in order, then every later list as it comes. */
  goLive(handle: (urls: string[]) => void): void
  /** Leaves the arrived links, and every later one, to the next process. */
  handOver(): Promise<void>
}

let intake: Promise<Intake> | undefined

function openIntake(): Promise<Intake> {
  intake ??= subscribe().catch((error: unknown) => {
    intake = undefined
    throw error
  })
  return intake
}

// Links the previous process handed over; they are taken out of the file so they run only once.
async function takeHandedOverLinks(): Promise<string[]> {
  const settings = await loadSettingsStore()
  const stored = await settings.get<unknown>(HANDED_OVER_KEY)
  const links = Array.isArray(stored) ? stored.filter((url): url is string => typeof url === 'string') : []
  if (links.length > 0) {
    await settings.set(HANDED_OVER_KEY, [])
    await settings.save()
  }
  return links
}

async function subscribe(): Promise<Intake> {
  const arrived: string[][] = []
  let deliver: ((urls: string[]) => void) | undefined
  let keepForNextProcess: (() => void) | undefined
  await listen<string[]>(DEEP_LINK_EVENT, (event) => {
    if (deliver) deliver(event.payload)
    else {
      arrived.push(event.payload)
      keepForNextProcess?.()
    }
  })
  const handedOver = await takeHandedOverLinks()
  // Every link read here came before any that arrived as an event.
  const read = (await getCurrent()) ?? []
  const coldStart = [...handedOver, ...read]
  return {
    read,
    handedOver,
    coldStart,
    arrived,
    goLive(handle) {
      deliver = handle
      for (const urls of arrived.splice(0)) handle(urls)
    },
    async handOver() {
      const settings = await loadSettingsStore()
      // A link that arrives after this is stored too; the shell saves the file when it exits.
      keepForNextProcess = () => void settings.set(HANDED_OVER_KEY, arrived.flat())
      await settings.set(HANDED_OVER_KEY, arrived.flat())
      await settings.save()
    },
  }
}

/** Whether the program was started by a deep link (the start-up then skips the update check). */
export async function hasColdStartDeepLink(): Promise<boolean> {
  const opened = await openIntake()
  return opened.read.length > 0 || opened.handedOver.length > 0
}

/**
 * Before the program restarts itself: the links that wait for the listener, and those that arrive
 * until the end, go to the next process instead of being lost with this one.
 */
export async function handOverWaitingLinks(): Promise<void> {
  await (await openIntake()).handOver()
}

const REFUSED_PATH_PARTS = new Set(['.', '..'])

// Ids, collections and references become folder names and request paths.
function isRefusedPathPart(part: string): boolean {
  return part.includes('/') || part.includes('\\') || REFUSED_PATH_PARTS.has(part)
}

/**
 * The edit request a deep link asks for, or null when the text is not a URL, lacks `id` or `host`,
 * or names a path part that could leave the record folder. Only the query is read; an empty value
 * counts as missing and a repeated key by its first value.
 */
export function parseDeepLink(url: string): EditRequest | null {
  let query: URLSearchParams
  try {
    query = new URL(url).searchParams
  } catch {
    return null
  }
  const value = (key: string): string | undefined => query.get(key) || undefined
  const id = value('id')
  const host = value('host')
  if (!id || !host) return null
  const coll = value('coll') ?? 'company'
  const ref = value('ref') ?? id
  const mode = value('mode') ?? 'attachment'
  const address = value('address')
  if ([id, coll, ref].some(isRefusedPathPart)) return null
  return address === undefined ? { host, coll, ref, id, mode } : { host, coll, ref, id, mode, address }
}

// Raises the window first, whatever the links say; then each link in turn, one after the other.
// A link whose request fails does not cost the user the links clicked after it: they are handled
// all the same, and the first failure is passed on once every link has had its turn.
async function handleDeepLinks(
  urls: string[],
  handleEditRequest: EditRequestHandler,
  announceEditRequest: EditRequestAnnouncer,
): Promise<void> {
  const requests = urls.map(parseDeepLink)
  for (const request of requests) if (request) announceEditRequest(request)
  await show()
  await setFocus()
  const failures: unknown[] = []
  for (const [index, url] of urls.entries()) {
    await logInfo(`Deep link received: ${url}`)
    const request = requests[index]
    if (!request) {
      await logWarn(`Could not parse deep link: ${url}`)
      continue
    }
    try {
      await handleEditRequest(request)
    } catch (error) {
      failures.push(error)
    }
  }
  if (failures.length > 0) throw failures[0]
}

/**
 * Handles the links given while the program started (the one it was started with and those
 * forwarded before this listener existed), in order and awaited to their end, then every link a
 * later launch forwards, each at once. Links that arrive meanwhile are handled after the start-up
 * links, in order, also when one of those fails; the failure is passed on to the caller.
 */
export async function startDeepLinkListener(
  handleEditRequest: EditRequestHandler,
  announceEditRequest: EditRequestAnnouncer = () => {},
): Promise<void> {
  const opened = await openIntake()
  const handleEvent = (urls: string[]) => void handleDeepLinks(urls, handleEditRequest, announceEditRequest)
  try {
    if (opened.coldStart.length > 0) await handleDeepLinks(opened.coldStart, handleEditRequest, announceEditRequest)
  } finally {
    opened.goLive(handleEvent)
  }
}
