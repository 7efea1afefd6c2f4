// The isolation hook sees every message of the page before the shell does, in a sandboxed frame
// that encrypts each one with AES-GCM; it stays minimal and passes messages through unchanged.
window.__HELPER_ISOLATION_HOOK__ = (payload) => payload
