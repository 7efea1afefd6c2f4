// The home view's invitation opens the settings with the API-key block flashing; the settings
// view reads this query once and removes it.
export const SETTINGS_PATH = '/settings'
export const HIGHLIGHT_QUERY = 'highlight'
export const HIGHLIGHT_API_KEY = 'api-key'
