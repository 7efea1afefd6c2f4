/*
 * Holds large payloads in memory under one-time ids until they are claimed or expire. An upload's
 * first segment is decrypted on its own and makes the room for the whole; later ones wait for
 * that, then decrypt in parallel into their own slices, and take_upload hands the buffer over.
 * Downloads go the other way: offered whole, then taken whole or part by part. One mutex guards
 * both maps and the bookkeeping, but it is released during decryption, so shared pointers keep an
 * upload alive when its map entry goes.
 */
#include "bulk_transfers.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>

#include "memory/populate_pages.h"

namespace framework {

namespace {

// Each byte gives two digits, high half first: 0xa7 becomes "a7". Sixteen bytes make the 32 digits
// that is_transfer_id accepts. A failing random source throws, unlike the refusals elsewhere here,
// which are returned.
std::string new_transfer_id() {
  std::uint8_t random[16];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("the system's random source failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const auto byte : random) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

// The whole upload's room, made once its first segment has opened, with that segment in its place.
Bytes room_with(Bytes first, std::size_t index, std::size_t count) {
  if (count == 1) return first;  // the segment is the whole upload: no more memory, no copy
  Bytes whole;
  whole.reserve(count * kBulkSegmentSize);
  memory::populate_pages(whole.data(), whole.capacity());
  // Stays within the reserved capacity, so the buffer does not move. Its size is then fixed until
  // the upload is taken, because other threads decrypt into slices of it. With index 2 of 3, the
  // room is 3 MiB and the copy starts at 2 MiB.
  whole.resize(count * kBulkSegmentSize);
  std::ranges::copy(first, whole.begin() + static_cast<std::ptrdiff_t>(index * kBulkSegmentSize));
  return whole;
}

// Only a view: the string must outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Signs, spaces and numbers too large for the type fail, and so does "12x", where parsing stops
// before the end. The value may have been written even when the answer is false.
bool parse_count(std::string_view text, std::size_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The id comes back as a view into the name and is not checked here; receive_segment does that.
std::optional<SegmentName> parse_segment_name(std::string_view name) {
  SegmentName parsed;
  std::array<std::string_view, 4> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto slash = name.find('/');
    const bool last = i + 1 == fields.size();
    // The first three fields need a slash after them and the last must have none, so "a/1/2" and
    // "a/1/2/n/x" both fail.
    if ((slash == std::string_view::npos) != last) return std::nullopt;  // exactly four fields
    fields[i] = name.substr(0, slash);
    if (!last) name.remove_prefix(slash + 1);
  }
  if (!parse_count(fields[1], parsed.index) || !parse_count(fields[2], parsed.count) ||
      fields[3].size() != parsed.nonce.size() * 2)
    return std::nullopt;
  for (std::size_t i = 0; i < parsed.nonce.size(); ++i) {
    const auto [end, error] = std::from_chars(fields[3].data() + 2 * i, fields[3].data() + 2 * i + 2, parsed.nonce[i], 16);
    // Two digits must be used up for each byte: "1g" parses as 1 but stops early and is refused.
    if (error != std::errc() || end != fields[3].data() + 2 * i + 2) return std::nullopt;
  }
  parsed.id = fields[0];
  return parsed;
}

bool is_transfer_id(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Segment 2 of 5 gives "<id>:2/5". The frame must have sealed the segment with exactly this text,
// so a segment moved to another place, count or upload does not decrypt.
std::string upload_segment_label(std::string_view id, std::size_t index, std::size_t count) {
  return std::string(id) + ":" + std::to_string(index) + "/" + std::to_string(count);
}

BulkTransfers::BulkTransfers(const IsolationCipher& cipher, Clock::duration lifetime)
    : cipher_(cipher), lifetime_(lifetime) {}

void BulkTransfers::drop_expired(Clock::time_point now) {
  // Uploads age from the last segment that began, downloads from their creation, so fetching parts
  // does not prolong a download. Erasing drops the map's reference only; a thread still at work
  // keeps its own.
  std::erase_if(uploads_, [&](const auto& entry) { return now - entry.second->touched > lifetime_; });
  std::erase_if(downloads_, [&](const auto& entry) { return now - entry.second.created > lifetime_; });
}

void BulkTransfers::forget(std::string_view id, const std::shared_ptr<Upload>& upload) {
  // The pointers are compared because the id may have expired and been taken by a new upload while
  // the lock was released; that one must stay.
  if (const auto found = uploads_.find(id); found != uploads_.end() && found->second == upload) uploads_.erase(found);
}

std::expected<void, std::string> BulkTransfers::receive_segment(std::string_view id, std::size_t index,
                                                                std::size_t count, std::span<const std::uint8_t> nonce,
                                                                std::span<const std::uint8_t> sealed) {
  if (!is_transfer_id(id)) return std::unexpected("invalid upload id");
  if (count == 0 || count > kMaxUploadSegments || index >= count) return std::unexpected("invalid segment number");
  // Every segment but the last is full, so the whole upload's size follows from its segments.
  const bool last = index + 1 == count;
  const std::size_t full = kBulkSegmentSize + IsolationCipher::kTagSize;
  // Other segments must be exactly 1048592 bytes; the last may have 16, a bare tag around no data,
  // up to that same size.
  if (last ? sealed.size() > full || sealed.size() < IsolationCipher::kTagSize : sealed.size() != full)
    return std::unexpected("invalid segment size");

  std::unique_lock lock(mutex_);
  // The lookup is repeated after each wait: if the first segment failed to decrypt, its upload is
  // gone and this segment becomes the first of a new one.
  for (;;) {
    drop_expired(Clock::now());
    const auto found = uploads_.find(id);
    if (found == uploads_.end()) return open_first_segment(lock, id, index, count, nonce, sealed);
    const auto upload = found->second;  // kept alive here even if the upload expires meanwhile
    if (!upload->preparing) return open_segment(lock, id, upload, index, count, nonce, sealed);
    // Whether the segment being opened first turns out authentic decides what this one joins.
    changed_.wait(lock, [&] { return !upload->preparing; });
  }
}

std::expected<void, std::string> BulkTransfers::open_first_segment(std::unique_lock<std::mutex>& lock,
                                                                   std::string_view id, std::size_t index,
                                                                   std::size_t count,
                                                                   std::span<const std::uint8_t> nonce,
                                                                   std::span<const std::uint8_t> sealed) {
  // Entered in the map before the lock is released, with preparing still true, so segments that
  // arrive meanwhile find it and wait instead of starting a second upload.
  const auto upload = uploads_.emplace(std::string(id), std::make_shared<Upload>()).first->second;
  upload->touched = Clock::now();
  // Opened and given its room outside the lock: the first touch of a large buffer takes a while, and
  // other transfers go on. The segment's own room is all a forged one costs; the count it carries
  // is authenticated with it, so the upload's room is made only from a count the page sealed.
  lock.unlock();
  const std::string label = upload_segment_label(id, index, count);
  std::expected<Bytes, std::string> opened = std::unexpected(std::string(kOutOfMemory));
  std::size_t plain_size = 0;
  bool made = true;
  try {
    opened = cipher_.decrypt(nonce, sealed, bytes_of(label));
    if (opened) {
      // Taken before the move below empties the vector; count_opened needs it if this is the last
      // segment.
      plain_size = opened->size();
      upload->whole = room_with(std::move(*opened), index, count);
    }
  } catch (const std::bad_alloc&) {
    made = false;
  }
  lock.lock();
  upload->preparing = false;
  // The waiting threads cannot go on until this one lets go of the mutex, so they see the failure
  // or the flags set below.
  changed_.notify_all();
  if (!made) {
    // The upload is kept, failed, until it expires, so its late segments are refused too.
    upload->failure = std::string(kOutOfMemory);
    upload->whole = Bytes();
    return std::unexpected(upload->failure);
  }
  if (!opened) {
    // Nothing that fails to open is kept, nor anything of the upload it claimed to belong to.
    forget(id, upload);
    return std::unexpected("the segment does not decrypt: " + opened.error());
  }
  upload->received.assign(count, false);
  upload->received[index] = true;
  count_opened(lock, *upload, index, plain_size);
  return {};
}

std::expected<void, std::string> BulkTransfers::open_segment(std::unique_lock<std::mutex>& lock, std::string_view id,
                                                             const std::shared_ptr<Upload>& upload, std::size_t index,
                                                             std::size_t count, std::span<const std::uint8_t> nonce,
                                                             std::span<const std::uint8_t> sealed) {
  if (!upload->failure.empty()) return std::unexpected(upload->failure);
  // The flags were sized from the first segment's authenticated count, and the size test comes
  // first so the index is within them.
  if (upload->received.size() != count || upload->received[index]) {
    forget(id, upload);
    return std::unexpected("segment sent twice or with another count");
  }
  // Set before decryption, so a copy arriving meanwhile is refused instead of writing to the same
  // slice.
  upload->received[index] = true;
  ++upload->opening;
  upload->touched = Clock::now();
  lock.unlock();

  // Runs without the lock: each index has its own 1 MiB slice, and the buffer is not resized while
  // opening is above zero.
  const auto opened = cipher_.decrypt_into(nonce, sealed, bytes_of(upload_segment_label(id, index, count)),
                                           std::span(upload->whole).subspan(index * kBulkSegmentSize, kBulkSegmentSize));

  lock.lock();
  --upload->opening;
  changed_.notify_all();
  // A failed segment is never added to received_count, so the upload cannot become complete
  // through it.
  if (!opened) {
    forget(id, upload);
    return std::unexpected("the segment does not decrypt: " + opened.error());
  }
  count_opened(lock, *upload, index, *opened);
  return {};
}

void BulkTransfers::count_opened(std::unique_lock<std::mutex>& lock, Upload& upload, std::size_t index,
                                 std::size_t plain_size) {
  // Segments may arrive in any order, but only the last can be short, so it alone fixes the size:
  // index 2 with 100 bytes gives 2 * 1048576 + 100 = 2097252.
  if (index + 1 == upload.received.size()) upload.size = index * kBulkSegmentSize + plain_size;
  ++upload.received_count;
  // The last segment is answered once the upload is whole, so the call that names it finds it ready.
  if (upload.received_count == upload.received.size()) changed_.wait(lock, [&] { return upload.opening == 0; });
}

std::expected<Bytes, std::string> BulkTransfers::take_upload(std::string_view id, std::size_t count) {
  std::lock_guard lock(mutex_);
  drop_expired(Clock::now());
  const auto found = uploads_.find(id);
  if (found == uploads_.end()) return std::unexpected("unknown or expired upload");
  const auto upload = found->second;
  // Removed before the checks, so a claim that comes too early or with the wrong count also loses
  // the upload.
  uploads_.erase(found);
  if (!upload->failure.empty()) return std::unexpected(upload->failure);
  if (upload->received.size() != count || upload->received_count != count || upload->opening != 0)
    return std::unexpected("the upload is incomplete");
  upload->whole.resize(upload->size);  // never more than its room: no new memory, no copy
  return std::move(upload->whole);
}

std::string BulkTransfers::offer_download(Bytes bytes) {
  auto id = new_transfer_id();
  // Rounds up: 9 MiB gives 3 parts. An empty answer still gets one part, so the page has something
  // to fetch and the entry can be used up.
  const std::size_t parts = std::max<std::size_t>(1, (bytes.size() + kBulkPartSize - 1) / kBulkPartSize);
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  drop_expired(now);
  downloads_.emplace(id, Download{std::make_shared<const Bytes>(std::move(bytes)), std::vector<bool>(parts), parts, now});
  return id;
}

std::shared_ptr<const Bytes> BulkTransfers::take_download(std::string_view id) {
  std::lock_guard lock(mutex_);
  drop_expired(Clock::now());
  const auto found = downloads_.find(id);
  // Fewer remaining than there are flags means a part has been served; the download then stays,
  // and its other parts can still be fetched.
  if (found == downloads_.end() || found->second.remaining != found->second.served.size()) return nullptr;
  auto bytes = std::move(found->second.bytes);
  downloads_.erase(found);
  return bytes;
}

std::optional<DownloadPart> BulkTransfers::download_part(std::string_view id, std::size_t index) {
  std::lock_guard lock(mutex_);
  drop_expired(Clock::now());
  const auto found = downloads_.find(id);
  if (found == downloads_.end()) return std::nullopt;
  auto& download = found->second;
  if (index >= download.served.size() || download.served[index]) return std::nullopt;
  download.served[index] = true;
  const auto& bytes = *download.bytes;
  // Part 2 of 9 MiB begins at 8 MiB and holds the last 1 MiB; the one part of an empty download
  // begins at 0 and holds nothing.
  const std::size_t begin = std::min(bytes.size(), index * kBulkPartSize);
  DownloadPart part{download.bytes, std::span(bytes).subspan(begin, std::min(kBulkPartSize, bytes.size() - begin))};
  // Done after the part has its own share of the bytes, since erasing the entry ends the download
  // that the references above point into.
  if (--download.remaining == 0) downloads_.erase(found);
  return part;
}

}  // namespace framework
