import * as api from './services/api'

declare global {
  interface Window {
    __TESK_AUTOMATION__?: { api: typeof api }
  }
}

/**
 * Under WebDriver only, hands the platform API client to the test driver, so end-to-end tests can
 * run it in the real web view (its header and cloning rules differ from the unit tests' stand-in).
 */
export function exposeToAutomation(): void {
  if (navigator.webdriver) window.__TESK_AUTOMATION__ = { api }
}
