"""Reads the page's own stores through the Vue app on the mount element."""

STORE = """
const [id] = arguments;
const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
const store = pinia._s.get(id);
return store ? JSON.parse(JSON.stringify(store.$state)) : null;
"""


def store_state(page, store_id):
    return page.execute(STORE, store_id)


def call_store(page, store_id, action, *args):
    """Awaits a store action in the page and returns {ok: value} or {error: text}."""
    return page.execute_async("""
        const [id, action, args] = arguments;
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        Promise.resolve().then(() => pinia._s.get(id)[action](...args))
          .then(v => done({ok: v === undefined ? null : v}), e => done({error: String(e && e.message || e)}));
    """, store_id, action, list(args))


def use_server(page, host):
    """Makes `host` the program's API host, as choosing a custom server in the settings does, so that
    links to it are followed without asking."""
    page.execute("""
        const app = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
        app.customApiHost = arguments[0];
        app.serverMode = 'custom';""", host)
