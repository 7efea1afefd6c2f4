// Bundled on its own by fetch_upload_bench.py and run in the program's page, so that the bench
// drives the page's real upload code.
import { uploadAttachment } from '../../web/src/services/api/client'

;(window as unknown as { __benchUpload: typeof uploadAttachment }).__benchUpload = uploadAttachment
