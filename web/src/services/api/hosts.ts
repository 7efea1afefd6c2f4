import { PLATFORM_DOMAIN } from '../buildSettings'
import { AppError, ErrorCode, HOST_NOT_ALLOWED_PREFIX } from './errors'

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// Whole-text patterns: a host under the platform's domain (no port), or a local-network address
// with an optional port. Anything else could carry the API key to a stranger.
export const ALLOWED_HOST_PATTERNS: readonly RegExp[] = [
  new RegExp(`^(?:[A-Za-z0-9-]+\\.)+${escapeRegExp(PLATFORM_DOMAIN)}$`),
  /^localhost(:\d+)?$/,
  /^127\.0\.0\.1(:\d+)?$/,
  /^192\.168\.\d{1,3}\.\d{1,3}(:\d+)?$/,
  /^10\.\d{1,3}\.\d{1,3}\.\d{1,3}(:\d+)?$/,
]

const SCHEME_PREFIXES = ['http://', 'https://'] as const

export function isAllowedHost(host: string): boolean {
  return ALLOWED_HOST_PATTERNS.some((pattern) => pattern.test(host))
}

export function isLocalNetworkHost(host: string): boolean {
  const name = host.split(':')[0]
  return (
    name === 'localhost' ||
    name === '127.0.0.1' ||
    name.startsWith('192.168.') ||
    name.startsWith('10.')
  )
}

/** Splits an optional leading scheme off a host text; a bare scheme counts as the host itself. */
export function splitHostScheme(host: string): { scheme: string | null; hostProper: string } {
  for (const prefix of SCHEME_PREFIXES) {
    if (host.startsWith(prefix) && host.length > prefix.length) {
      return { scheme: prefix, hostProper: host.slice(prefix.length) }
    }
  }
  return { scheme: null, hostProper: host }
}

/**
 * Scheme and host of the platform, without a trailing "/". Platform hosts always get https, even
 * when the text says http, so the key never travels in clear to the internet; local hosts keep
 * the scheme they were given.
 */
export function apiBaseUrl(host: string): string {
  const { scheme, hostProper } = splitHostScheme(host)
  if (!isAllowedHost(hostProper)) {
    throw new AppError(ErrorCode.NETWORK_ERROR, HOST_NOT_ALLOWED_PREFIX + hostProper)
  }
  if (isLocalNetworkHost(hostProper)) return (scheme ?? 'http://') + hostProper
  return 'https://' + hostProper
}
