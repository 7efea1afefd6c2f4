#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview_framework/bridge/isolation_cipher.h"

namespace framework {

using Bytes = std::vector<std::uint8_t>;

// Raw payloads from this size travel the bulk lane: uploads in sealed segments of kBulkSegmentSize
// bytes, answers in parts of kBulkPartSize bytes (the sizes that moved fastest in bench/ipc).
inline constexpr std::size_t kBulkThreshold = 1024 * 1024;
// Raw answers take the bulk lane from this size: encoding them as text for the message reply and
// decoding them in the page costs more than the lane's extra round trip.
inline constexpr std::size_t kBulkAnswerThreshold = 64 * 1024;
inline constexpr std::size_t kBulkSegmentSize = 1024 * 1024;
inline constexpr std::size_t kBulkPartSize = 4 * 1024 * 1024;
// Uploads of more segments than this (4 GiB) are refused.
inline constexpr std::size_t kMaxUploadSegments = 4096;
// An upload or answer whose memory cannot be had fails with this text instead of ending the program.
inline constexpr std::string_view kOutOfMemory = "not enough memory for this transfer";

// The ids the bulk lane accepts: 32 lower-case hex digits (128 random bits).
bool is_transfer_id(std::string_view id);

// The associated data of one uploaded segment: its upload, place and count.
std::string upload_segment_label(std::string_view id, std::size_t index, std::size_t count);

// A sealed segment's name as the page sends it: "<upload id>/<index>/<count>/<nonce as 24 hex digits>".
struct SegmentName {
  std::string_view id;
  std::size_t index = 0;
  std::size_t count = 0;
  std::array<std::uint8_t, IsolationCipher::kNonceSize> nonce{};
};
std::optional<SegmentName> parse_segment_name(std::string_view name);
// A whole decimal number, nothing else.
bool parse_count(std::string_view text, std::size_t& value);

// One part of an offered download, kept alive while it is sent.
struct DownloadPart {
  std::shared_ptr<const Bytes> owner;
  std::span<const std::uint8_t> bytes;
};

// Large payloads by one-time id: uploads are the isolation frame's sealed segments, opened as they
// arrive and handed whole to the call that names them; downloads are large answers, handed over
// whole or in parts, each part once. Anything left unclaimed expires. Thread-safe.
class BulkTransfers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BulkTransfers(const IsolationCipher& cipher, Clock::duration lifetime = std::chrono::seconds(60));

  // Opens segment `index` of `count` of upload `id`; a segment that does not open ends the upload.
  std::expected<void, std::string> receive_segment(std::string_view id, std::size_t index, std::size_t count,
                                                   std::span<const std::uint8_t> nonce,
                                                   std::span<const std::uint8_t> sealed);
  // The plaintext of upload `id` once all `count` segments arrived; the upload is gone afterwards.
  std::expected<Bytes, std::string> take_upload(std::string_view id, std::size_t count);

  // Keeps `bytes` for the page and returns the download's id.
  std::string offer_download(Bytes bytes);
  // The whole of download `id` at once, if none of its parts was served; the download is gone afterwards.
  std::shared_ptr<const Bytes> take_download(std::string_view id);
  // Part `index` of download `id`, served once; nothing for an unknown download or part.
  std::optional<DownloadPart> download_part(std::string_view id, std::size_t index);

 private:
  // Each segment is decrypted straight into its place in `whole`, by the thread that received it and
  // outside the lock, so segments of one upload open in parallel and nothing is copied afterwards.
  // Only the first segment to arrive is opened into room of its own and then copied into place: until
  // a segment has opened, the count it claims is not to be trusted with memory.
  struct Upload {
    std::vector<bool> received;  // one flag per segment, once a segment has opened
    std::size_t received_count = 0;
    std::size_t opening = 0;   // segments being decrypted into `whole` right now
    bool preparing = true;     // until the first segment has opened and `whole` has its room
    std::size_t size = 0;      // the plaintext's size, known once the last segment is open
    std::string failure;       // set when the upload cannot be held; it then takes no more segments
    Bytes whole;
    Clock::time_point touched;
  };
  struct Download {
    std::shared_ptr<const Bytes> bytes;
    std::vector<bool> served;
    std::size_t remaining = 0;
    Clock::time_point created;
  };

  void drop_expired(Clock::time_point now);  // with mutex_ held
  // Lets go of `upload` if it is still the one under `id`. With mutex_ held.
  void forget(std::string_view id, const std::shared_ptr<Upload>& upload);
  // Opens the first segment of the new upload `id` and then makes the upload's room. With mutex_
  // held through `lock`.
  std::expected<void, std::string> open_first_segment(std::unique_lock<std::mutex>& lock, std::string_view id,
                                                      std::size_t index, std::size_t count,
                                                      std::span<const std::uint8_t> nonce,
                                                      std::span<const std::uint8_t> sealed);
  // Opens a further segment of `upload` straight into its place. With mutex_ held through `lock`.
  std::expected<void, std::string> open_segment(std::unique_lock<std::mutex>& lock, std::string_view id,
                                                const std::shared_ptr<Upload>& upload, std::size_t index,
                                                std::size_t count, std::span<const std::uint8_t> nonce,
                                                std::span<const std::uint8_t> sealed);
  // Counts the opened segment `index` of `plain_size` bytes; the segment that completes the upload
  // waits until every segment is in place. With mutex_ held through `lock`.
  void count_opened(std::unique_lock<std::mutex>& lock, Upload& upload, std::size_t index, std::size_t plain_size);

  const IsolationCipher& cipher_;
  const Clock::duration lifetime_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Upload>, std::less<>> uploads_;
  std::map<std::string, Download, std::less<>> downloads_;
};

}  // namespace framework
