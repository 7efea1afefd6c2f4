// A multipart/form-data body (RFC 7578) built by hand, so the exact bytes on the wire do not
// depend on how the fetch wrapper would serialise a FormData object.

const BOUNDARY_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'
const CRLF = '\r\n'

export interface MultipartBody {
  body: Uint8Array<ArrayBuffer>
  contentType: string
}

export function makeBoundary(): string {
  const random = crypto.getRandomValues(new Uint8Array(24))
  let suffix = ''
  for (const byte of random) suffix += BOUNDARY_ALPHABET[byte % BOUNDARY_ALPHABET.length]
  return `----TeskHelperFormBoundary${suffix}`
}

// The same escaping as the browsers' form encoder: a quote or line break would end the header.
function escapeQuoted(text: string): string {
  return text.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A')
}

/** One file part under `fieldName`; the file name is sent as UTF-8, as browsers do. */
export function multipartFileBody(
  fieldName: string,
  filename: string,
  mimetype: string,
  data: Uint8Array,
  boundary: string = makeBoundary(),
): MultipartBody {
  const encoder = new TextEncoder()
  const head = encoder.encode(
    `--${boundary}${CRLF}` +
      `Content-Disposition: form-data; name="${escapeQuoted(fieldName)}"; filename="${escapeQuoted(filename)}"${CRLF}` +
      `Content-Type: ${mimetype || 'application/octet-stream'}${CRLF}${CRLF}`,
  )
  const tail = encoder.encode(`${CRLF}--${boundary}--${CRLF}`)
  const body = new Uint8Array(head.length + data.length + tail.length)
  body.set(head, 0)
  body.set(data, head.length)
  body.set(tail, head.length + data.length)
  return { body, contentType: `multipart/form-data; boundary=${boundary}` }
}
