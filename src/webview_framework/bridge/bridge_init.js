// Put into the page before its own script: the read-only bridge object. Every call goes through
// the hidden isolation frame, which encrypts it, and then to the shell's message handler, whose
// reply is the answer. Large raw payloads and answers go in parts through the web-process
// extension instead, or without it over the shell's loopback bulk lane.
(function () {
  'use strict'
  if (window.__HELPER_BRIDGE__) return

  const CONFIG = __HELPER_BRIDGE_CONFIG__
  const nativeFetch = window.fetch.bind(window)
  const ipc = window.webkit.messageHandlers[CONFIG.ipcHandler]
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

  // A message that cannot be posted (what does not survive structured cloning) fails only itself:
  // `failed` hears why, and the messages queued after it still go.
  function postNow(message, transfer, failed) {
    try {
      frame.contentWindow.postMessage(message, '*', transfer)
    } catch (failure) {
      failed(failure)
    }
  }

  function post(message, transfer, failed) {
    if (frameReady) postNow(message, transfer, failed)
    else queue.push([message, transfer, failed])
  }

  function sendToShell(message) {
    const { cmd, callback, error, options, payload } = message
    const text = JSON.stringify({
      cmd,
      nonces: new Uint8Array(payload.nonces.flat()).toBase64(),
      segmentSize: payload.segmentSize,
      contentType: payload.contentType,
      headers: (options && options.headers) || {},
      payload: new Uint8Array(payload.payload).toBase64(),
    })
    ipc.postMessage(text)
      .then(async (reply) => {
        const answer = JSON.parse(reply)
        if ('error' in answer) return runCallback(error, answer.error)
        if ('bytes' in answer) return runCallback(callback, Uint8Array.fromBase64(answer.bytes).buffer)
        if ('download' in answer) return runCallback(callback, await download(answer.download, answerTargets.get(callback)))
        runCallback(callback, answer.json)
      })
      .catch((failure) => runCallback(error, describe(failure)))
  }

  function describe(failure) {
    return String(failure && failure.message ? failure.message : failure)
  }

  window.addEventListener('message', (event) => {
    if (!frame || event.source !== frame.contentWindow || !event.data) return
    if (event.data.__helperIsolation === 'ready') {
      frameReady = true
      for (const [message, transfer, failed] of queue.splice(0)) postNow(message, transfer, failed)
    } else if (event.data.__helperIsolation === 'message') {
      sendToShell(event.data)
    } else if (event.data.__helperIsolation === 'segment') {
      const waiting = sealedSegments.get(event.data.upload + ':' + event.data.index)
      sealedSegments.delete(event.data.upload + ':' + event.data.index)
      if (waiting) waiting(event.data)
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

  // --- bulk lane ---------------------------------------------------------------------------------
  const LANES = 6  // WebKit's connections per host
  // With the web-process extension, segments and large answers go through in-memory files; without
  // it, over the shell's loopback port.
  const bulkSend = window[CONFIG.bulkSendFunction]
  const bulkFetch = window[CONFIG.bulkFetchFunction]
  const sealedSegments = new Map()

  function hex(bytes) {
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
  }

  function isLarge(payload) {
    return CONFIG.bulkBase !== null && (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) &&
      payload.byteLength >= CONFIG.bulkThreshold
  }

  // Runs `task(index)` for 0..count-1, in order, on up to LANES parallel lanes.
  async function inLanes(count, task) {
    let next = 0
    const lane = async () => { while (next < count) await task(next++) }
    await Promise.all(Array.from({ length: Math.min(LANES, count) }, lane))
  }

  async function failure(what, response) {
    return new Error(what + ' failed: ' + response.status + ' ' + (await response.text()))
  }

  // Each segment is copied, moved to the frame to be sealed, and uploaded; the call then names the
  // upload. Sealing runs a few segments ahead of the uploads so the frame and the network work at
  // the same time, and the frame hands each copy back so the next segment refills that memory.
  async function upload(payload) {
    const view = payload instanceof ArrayBuffer ? new Uint8Array(payload) : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)
    const size = CONFIG.segmentSize
    const id = hex(crypto.getRandomValues(new Uint8Array(16)))
    const count = Math.max(1, Math.ceil(view.byteLength / size))
    const spares = []
    const sealing = []
    const sealAhead = () => {
      const index = sealing.length
      if (index >= count) return
      const segment = view.subarray(index * size, (index + 1) * size)
      const spare = spares.pop()
      const piece = spare && spare.byteLength === segment.byteLength ? spare : segment.slice().buffer
      if (piece === spare) new Uint8Array(piece).set(segment)
      const sealed = new Promise((resolve, reject) => {
        sealedSegments.set(id + ':' + index, resolve)
        post({ __helperSegment: true, upload: id, index, count, bytes: piece }, [piece], (failed) => {
          sealedSegments.delete(id + ':' + index)
          reject(failed)
        })
      })
      sealed.catch(() => {})  // awaited in its turn; a failure ends the upload there
      sealing.push(sealed)
    }
    for (let i = 0; i < LANES + 2; i++) sealAhead()
    await inLanes(count, async (index) => {
      const { nonce, sealed, bytes } = await sealing[index]
      sealing[index] = null
      spares.push(bytes)
      sealAhead()
      const name = `${id}/${index}/${count}/${hex(nonce)}`
      if (typeof bulkSend === 'function') {
        await new Promise((resolve, reject) => bulkSend(name, sealed, (failed) =>
          failed ? reject(new Error('bulk upload failed: ' + failed)) : resolve()))
        return
      }
      const response = await nativeFetch(`${CONFIG.bulkBase}/upload/${name}`, { method: 'POST', body: sealed })
      if (!response.ok) throw await failure('bulk upload', response)
    })
    return { upload: id, count }
  }

  // A large answer goes into the caller's `into` view when it fits there (the result is then a view
  // of that memory, so the caller needs no copy), else into a new ArrayBuffer.
  async function download({ download, size, partSize }, into) {
    const fits = into !== undefined && size <= into.byteLength
    if (typeof bulkFetch === 'function') {
      return new Promise((resolve, reject) => bulkFetch(download, (buffer, failure) => {
        if (!buffer) return reject(new Error('bulk download failed: ' + failure))
        resolve(fits && buffer === into.buffer ? new Uint8Array(buffer, into.byteOffset, size) : buffer)
      }, fits ? into.buffer : undefined, fits ? into.byteOffset : undefined))
    }
    let whole = null
    const lanes = inLanes(Math.max(1, Math.ceil(size / partSize)), async (index) => {
      const response = await nativeFetch(`${CONFIG.bulkBase}/download/${download}/${index}`)
      if (!response.ok) throw await failure('bulk download', response)
      // Copied piece by piece as it arrives: small pieces reuse memory, a whole part would not.
      const reader = response.body.getReader()
      let at = index * partSize
      for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
        whole.set(piece.value, at)
        at += piece.value.byteLength
      }
      if (at !== Math.min(size, (index + 1) * partSize)) throw new Error('bulk download failed: part ' + index + ' is incomplete')
    })
    // Made while the first parts are on their way: a large fresh buffer takes a while.
    whole = fits ? new Uint8Array(into.buffer, into.byteOffset, size) : new Uint8Array(size)
    await lanes
    return fits ? whole : whole.buffer
  }

  // Views that calls asked their large raw answer to be written into, by the call's callback id;
  // they stay in the page and never reach the frame.
  const answerTargets = new Map()

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      const { into, ...sent } = options || {}
      const settle = (other, settled) => (value) => {
        unregisterCallback(other())
        answerTargets.delete(callback)
        settled(value)
      }
      const callback = transformCallback(settle(() => error, resolve), true)
      const error = transformCallback(settle(() => callback, reject), true)
      if (into instanceof Uint8Array) answerTargets.set(callback, into)
      const call = { cmd, callback, error, payload: args === undefined ? {} : args, options: sent }
      const failed = (failure) => runCallback(error, describe(failure))
      if (!isLarge(args)) return post(call, [], failed)
      upload(args).then((bulkUpload) => post({ ...call, payload: {}, bulkUpload }, [], failed), failed)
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
