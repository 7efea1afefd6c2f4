#pragma once

#include <webkit2/webkit2.h>

#include "bulk_transfers.h"

namespace framework {

// Answers the web-process extension's messages about large payloads: it fetches large answers and
// delivers sealed upload segments, both as in-memory files. Returns false for any other message.
// Main thread; the copying and decrypting run on workers.
bool handle_extension_message(BulkTransfers& transfers, WebKitUserMessage* message);

}  // namespace framework
