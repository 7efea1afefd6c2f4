import { storeToRefs } from 'pinia'
import { watch } from 'vue'
import { useTheme } from 'vuetify'
import { useAppStore } from '../stores/app'

/**
 * Keeps the kit's global theme on the user's preference; called once from the root component's setup.
 * The kit starts on "system", so a stored "light" or "dark" takes effect when the settings load;
 * "system" follows the desktop's scheme, also when it changes while the program runs.
 */
export function followThemePreference(): void {
  const theme = useTheme()
  const { themePreference } = storeToRefs(useAppStore())
  watch(themePreference, (name) => void theme.change(name))
}
