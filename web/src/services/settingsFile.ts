/** The key-value store file that holds the settings of the `app` and `log` stores. */
export const SETTINGS_FILE_NAME = 'settings.json'
