// Build-time settings of the page. The shell's build passes them as environment variables; the
// defaults match the native build so a plain `vite build` yields the same program.

function setting(value: string | undefined, fallback: string): string {
  return value ? value : fallback
}

export const PRODUCTION_HOST = setting(import.meta.env.VITE_PRODUCTION_HOST, 'app.tesk.example')
export const STAGING_HOST = setting(import.meta.env.VITE_STAGING_HOST, 'staging.tesk.example')
export const PLATFORM_DOMAIN = setting(import.meta.env.VITE_PLATFORM_DOMAIN, 'tesk.example')

// Together with salt.txt this fixes the key of vault.hold, so it must stay the same across builds
// that share users' data. It is a secret: never log or show it.
export const VAULT_PASSWORD = setting(import.meta.env.VITE_VAULT_PASSWORD, 'tesk-helper-vault-key1')
