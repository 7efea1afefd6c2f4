import '@mdi/font/css/materialdesignicons.css'
import 'vuetify/styles'
import { createVuetify } from 'vuetify'
import { darkTheme, lightTheme } from './themes'

// Components and directives are imported where the templates use them (the kit's Vite plugin),
// so the page carries only those it draws.

const fieldDefaults = {
  variant: 'outlined',
  color: 'primary',
  density: 'compact',
  rounded: 'lg',
  hideDetails: 'auto',
} as const

export const uiKitConfig = createVuetify({
  icons: { defaultSet: 'mdi' },
  theme: {
    // "system" follows the desktop's light or dark preference, also when it changes.
    defaultTheme: 'system',
    themes: { light: lightTheme, dark: darkTheme },
  },
  defaults: {
    VBtn: { rounded: true },
    VBtnToggle: { rounded: 'xl' },
    VTextField: { ...fieldDefaults, autocomplete: 'suppress' },
    VNumberInput: { ...fieldDefaults, autocomplete: 'suppress', VIcon: { size: 'x-small' } },
    VTextarea: fieldDefaults,
    VSelect: fieldDefaults,
    VDialog: { maxHeight: '95svh', rounded: 'xl' },
    VList: { density: 'compact', slim: true },
    VNavigationDrawer: { VListItem: { rounded: 'lg' } },
    VAlert: { rounded: 'lg' },
  },
})
