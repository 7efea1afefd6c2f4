#pragma once

// What the shell and its web-process extension say to each other about large payloads.
namespace bulk_receiver {

// The page's function, `__HELPER_BULK_FETCH__(id, (buffer, failure) => …, target, offset)`, that
// brings a large answer the shell keeps under `id` into the ArrayBuffer `target` from `offset` on
// when it fits there, else into a new ArrayBuffer; `buffer` is the one it went to.
inline constexpr const char* kPageFunction = "__HELPER_BULK_FETCH__";
// The extension's request to the shell: the answer's id (string). The reply carries the size
// (uint64) and a file descriptor to read it from, or a failure text (string) and no descriptor.
inline constexpr const char* kFetchMessage = "bulk-fetch";

// The page's function, `__HELPER_BULK_SEND__(name, sealed, (failure) => …)`, that hands one sealed
// upload segment (an ArrayBuffer) to the shell; `name` is "<upload id>/<index>/<count>/<nonce hex>".
inline constexpr const char* kSendFunction = "__HELPER_BULK_SEND__";
// The extension's delivery of a segment: its name (string) and a file descriptor holding it. The reply
// is a failure text (string), empty when the segment was taken.
inline constexpr const char* kSendMessage = "bulk-send";

}  // namespace bulk_receiver
