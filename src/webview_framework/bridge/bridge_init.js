// Put into the page before its own script: the read-only bridge object. Every call goes through
// the hidden isolation frame, which encrypts it, and then to the shell as a POST of the ciphertext.
(function () {
  'use strict'
  if (window.__HELPER_BRIDGE__) return

  const CONFIG = __HELPER_BRIDGE_CONFIG__
  const nativeFetch = window.fetch.bind(window)
  const callbacks = new Map()

  function transformCallback(fn, once) {
    const ids = new Uint32Array(1)
    let id
    do {
      id = crypto.getRandomValues(ids)[0]
    } while (callbacks.has(id))
    callbacks.set(id, once ? (value) => { callbacks.delete(id); if (fn) fn(value) } : fn)
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, value) {
    const callback = callbacks.get(id)
    if (!callback) {
      console.warn('[TESK Helper] no callback registered under id ' + id + '; the value was dropped')
      return
    }
    callback(value)
  }

  // --- isolation frame ---------------------------------------------------------------------------
  const queue = []
  let frame = null
  let frameReady = false

  function post(message) {
    if (frameReady) frame.contentWindow.postMessage(message, '*')
    else queue.push(message)
  }

  function base64(bytes) {
    let text = ''
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000))
    return btoa(text)
  }

  function sendToShell(message) {
    const { cmd, callback, error, options, payload } = message
    const callHeaders = base64(new TextEncoder().encode(JSON.stringify((options && options.headers) || {})))
    nativeFetch(CONFIG.ipcBase + encodeURIComponent(cmd), {
      method: 'POST',
      body: payload.payload,
      headers: {
        'Content-Type': 'application/octet-stream',
        'Helper-Nonces': base64(new Uint8Array(payload.nonces.flat())),
        'Helper-Segment-Size': String(payload.segmentSize),
        'Helper-Payload-Type': payload.contentType,
        'Helper-Call-Headers': callHeaders,
      },
    })
      .then(async (response) => {
        if (!response.ok) return runCallback(error, await response.text())
        const type = response.headers.get('Content-Type') || ''
        runCallback(callback, type.startsWith('application/json') ? JSON.parse(await response.text()) : await response.arrayBuffer())
      })
      .catch((failure) => runCallback(error, String(failure)))
  }

  window.addEventListener('message', (event) => {
    if (!frame || event.source !== frame.contentWindow || !event.data) return
    if (event.data.__helperIsolation === 'ready') {
      frameReady = true
      while (queue.length) frame.contentWindow.postMessage(queue.shift(), '*')
    } else if (event.data.__helperIsolation === 'message') {
      sendToShell(event.data)
    }
  })

  function createFrame() {
    const style = document.createElement('style')
    style.textContent = CONFIG.frameStyle
    document.head.appendChild(style)
    frame = document.createElement('iframe')
    frame.id = CONFIG.frameId
    frame.setAttribute('sandbox', 'allow-scripts')
    frame.src = CONFIG.frameSource
    document.body.appendChild(frame)
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', createFrame, { once: true })
  else createFrame()

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => { unregisterCallback(error); resolve(value) }, true)
      const error = transformCallback((value) => { unregisterCallback(callback); reject(value) }, true)
      post({ cmd, callback, error, payload: args === undefined ? {} : args, options: options || {} })
    })
  }

  Object.defineProperty(window, '__HELPER_BRIDGE__', {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      windowLabel: CONFIG.windowLabel,
      pathSeparator: '/',
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  })
})()
