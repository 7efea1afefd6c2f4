/// <reference types="vite/client" />

// Values the shell's build hands to Vite; each may be absent, buildSettings.ts supplies the defaults.
interface ImportMetaEnv {
  readonly VITE_PRODUCTION_HOST?: string
  readonly VITE_STAGING_HOST?: string
  readonly VITE_PLATFORM_DOMAIN?: string
  readonly VITE_VAULT_PASSWORD?: string
}

/** The program's version, from the native build's project line. */
declare const __APP_VERSION__: string

interface ImportMeta {
  readonly env: ImportMetaEnv
}
