#include "extension_messages.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "memory/memory_file.h"
#include "web_process_extension/bulk_receiver_protocol.h"
#include "webview_framework/main_thread.h"
#include "webview_framework/worker_pool.h"

namespace framework {

namespace {

// An unnamed in-memory file holding `bytes`, for the web-process extension to read.
std::expected<int, std::string> write_to_memory_file(const Bytes& bytes) {
  const int fd = ::memfd_create("tesk-helper-answer", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("cannot make a memory file: ") + std::strerror(errno));
  if (!memory::fill_memory_file(fd, bytes)) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return std::unexpected("cannot fill a memory file: " + reason);
  }
  return fd;
}

void reply_with_text(WebKitUserMessage* message, const std::string& text) {
  webkit_user_message_send_reply(message, webkit_user_message_new("", g_variant_new_string(text.c_str())));
}

// An in-memory file from the web-process extension, mapped for reading: the segment is opened
// straight from it, without a copy.
class MappedSegment {
 public:
  explicit MappedSegment(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
        static_cast<std::size_t>(info.st_size) > kBulkSegmentSize + IsolationCipher::kTagSize)
      return;
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data != MAP_FAILED) bytes_ = {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(info.st_size)};
  }
  ~MappedSegment() {
    if (!bytes_.empty()) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
  }
  MappedSegment(const MappedSegment&) = delete;
  MappedSegment& operator=(const MappedSegment&) = delete;

  // Empty when the file could not be mapped or has no acceptable size.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Opens one upload segment the extension delivered, and replies when done.
void receive_segment(BulkTransfers& transfers, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  const int fd = descriptors && g_unix_fd_list_get_length(descriptors) == 1 ? g_unix_fd_list_get(descriptors, 0, nullptr) : -1;
  std::string name = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(parameters, nullptr)
                         : "";
  g_object_ref(message);
  // Opened on a worker: segments of one upload are decrypted in parallel, away from the GUI thread.
  WorkerPool::shared().spawn([&transfers, message, fd, name = std::move(name)] {
    std::string failure;
    {
      const MappedSegment sealed(fd);
      if (fd >= 0) ::close(fd);
      const auto parsed = parse_segment_name(name);
      if (sealed.bytes().empty()) {
        failure = "the segment is missing or has an invalid size";
      } else if (!parsed) {
        failure = "malformed segment name";
      } else if (auto received =
                     transfers.receive_segment(parsed->id, parsed->index, parsed->count, parsed->nonce, sealed.bytes());
                 !received) {
        failure = received.error();
      }
    }
    run_on_main_thread([message, failure] {
      reply_with_text(message, failure);
      g_object_unref(message);
    });
  });
}

}  // namespace

bool handle_extension_message(BulkTransfers& transfers, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), bulk_receiver::kSendMessage) == 0) {
    receive_segment(transfers, message);
    return true;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), bulk_receiver::kFetchMessage) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto bytes = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                   ? transfers.take_download(g_variant_get_string(parameters, nullptr))
                   : nullptr;
  g_object_ref(message);
  // Copied into the file on a worker: tens of megabytes would hold up the GUI thread.
  WorkerPool::shared().spawn([message, bytes = std::move(bytes)] {
    auto descriptor = bytes ? write_to_memory_file(*bytes) : std::unexpected(std::string("unknown or expired answer"));
    const std::size_t size = bytes ? bytes->size() : 0;
    run_on_main_thread([message, descriptor, size]() mutable {
      if (!descriptor) {
        reply_with_text(message, descriptor.error());
      } else {
        GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&*descriptor, 1);  // takes the descriptor
        webkit_user_message_send_reply(message,
                                       webkit_user_message_new_with_fd_list("", g_variant_new_uint64(size), descriptors));
        g_object_unref(descriptors);
      }
      g_object_unref(message);
    });
  });
  return true;
}

}  // namespace framework
