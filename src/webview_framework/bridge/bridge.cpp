#include "bridge.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge_protocol.h"
#include "memory/memory_file.h"
#include "web_process_extension/bulk_receiver_protocol.h"
#include "webview_framework/main_thread.h"
#include "webview_framework/page_origin.h"
#include "webview_framework/worker_pool.h"

namespace framework {

namespace {

// Runs a command, turning an escaped exception into the call's failure instead of a crash.
template <class Function>
void guarded(const Responder& responder, Function&& function) {
  try {
    function();
  } catch (const std::exception& error) {
    responder.reject(error.what());
  } catch (...) {
    responder.reject("unexpected failure in command");
  }
}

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

}  // namespace

std::shared_ptr<Channel> Channel::from_argument(Bridge& bridge, const nlohmann::json& argument) {
  if (!argument.is_string()) return nullptr;
  const auto text = argument.get<std::string>();
  if (!text.starts_with(kChannelPrefix)) return nullptr;
  try {
    const auto id = std::stoull(text.substr(kChannelPrefix.size()));
    if (id > UINT32_MAX) return nullptr;
    return std::make_shared<Channel>(bridge, static_cast<std::uint32_t>(id));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void Channel::send(nlohmann::json message) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  bridge_.run_callback(callback_id_, {{"index", next_index_++}, {"message", std::move(message)}});
}

void Channel::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  bridge_.run_callback(callback_id_, {{"index", next_index_++}, {"end", true}});
}

Bridge::Bridge(const permissions::PermissionAuthority& authority, IsolationCipher cipher)
    : authority_(authority), cipher_(std::move(cipher)) {}

void Bridge::register_command(std::string identifier, RunOn run_on, SyncCommand command) {
  register_async_command(std::move(identifier), [run_on, command = std::move(command)](InvokeRequest request,
                                                                                      Responder responder) {
    if (run_on == RunOn::MainThread) {
      guarded(responder, [&] { responder.respond(command(request)); });
      return;
    }
    WorkerPool::shared().spawn([command, request = std::move(request), responder]() {
      guarded(responder, [&] { responder.respond(command(request)); });
    });
  });
}

void Bridge::register_async_command(std::string identifier, AsyncCommand command) {
  commands_[std::move(identifier)] = std::move(command);
}

void Bridge::set_dispatcher(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

void Bridge::attach(WebKitWebView* web_view, std::string window_label) {
  web_view_ = web_view;
  window_label_ = std::move(window_label);
  g_signal_connect(web_view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer bridge) -> gboolean {
                     return static_cast<Bridge*>(bridge)->handle_extension_message(message);
                   }),
                   this);
}

bool Bridge::handle_extension_message(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), bulk_receiver::kSendMessage) == 0) {
    receive_extension_segment(message);
    return true;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), bulk_receiver::kFetchMessage) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto bytes = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                   ? bulk_transfers_.take_download(g_variant_get_string(parameters, nullptr))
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

void Bridge::invoke(InvokeRequest request, Responder responder) {
  if (request.command.find('|') == std::string::npos) {
    // The program's own commands are not subject to the grant.
    if (!dispatcher_ || !dispatcher_(request, responder)) responder.reject("Command " + request.command + " not found");
    return;
  }
  auto scopes = authority_.authorize(request.command, request.window_label);
  if (!scopes) {
    responder.reject(scopes.error());
    return;
  }
  request.scopes = std::move(*scopes);
  const auto found = commands_.find(request.command);
  if (found == commands_.end()) {
    responder.reject("Command " + request.command + " is not available in this program");
    return;
  }
  guarded(responder, [&] { found->second(std::move(request), responder); });
}

std::uint32_t Bridge::listen(const std::string& event, std::uint32_t handler) {
  std::lock_guard lock(listeners_mutex_);
  const auto id = next_event_id_++;
  listeners_.emplace(event, std::make_pair(id, handler));
  return id;
}

void Bridge::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> subscribers;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto [it, end] = listeners_.equal_range(event); it != end; ++it) subscribers.push_back(it->second);
  }
  for (const auto& [id, handler] : subscribers)
    run_callback(handler, {{"event", event}, {"id", id}, {"payload", payload}});
}

void Bridge::run_callback(std::uint32_t callback_id, const nlohmann::json& value) {
  evaluate("window.__HELPER_BRIDGE__.runCallback(" + std::to_string(callback_id) + ", " + json_text(value) + ")");
}

void Bridge::console_error(const std::string& message) {
  evaluate("console.error(" + json_text(message) + ")");
}

void Bridge::evaluate(std::string script) {
  run_on_main_thread([this, script = std::move(script)] {
    if (!web_view_) return;
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

std::expected<void, std::string> Bridge::start_bulk_lane() {
  auto server = BulkTransferServer::start(bulk_transfers_, kPageOrigin);
  if (!server) return std::unexpected(server.error());
  bulk_server_ = std::move(*server);
  return {};
}

void Bridge::receive_extension_segment(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  const int fd = descriptors && g_unix_fd_list_get_length(descriptors) == 1 ? g_unix_fd_list_get(descriptors, 0, nullptr) : -1;
  std::string name = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(parameters, nullptr)
                         : "";
  g_object_ref(message);
  // Opened on a worker: segments of one upload are decrypted in parallel, away from the GUI thread.
  WorkerPool::shared().spawn([this, message, fd, name = std::move(name)] {
    std::string failure;
    {
      const MappedSegment sealed(fd);
      if (fd >= 0) ::close(fd);
      const auto parsed = parse_segment_name(name);
      if (sealed.bytes().empty()) {
        failure = "the segment is missing or has an invalid size";
      } else if (!parsed) {
        failure = "malformed segment name";
      } else if (auto received = bulk_transfers_.receive_segment(parsed->id, parsed->index, parsed->count,
                                                                 parsed->nonce, sealed.bytes());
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

void Bridge::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  BulkTransfers* bulk = bulk_server_ ? &bulk_transfers_ : nullptr;
  gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto call = text ? parse_ipc_message(text, cipher_, bulk) : std::unexpected(std::string("malformed IPC message"));
  g_free(text);
  JSCContext* context = jsc_value_get_context(message);
  const auto answer = [context](WebKitScriptMessageReply* to, const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(to, value);
    g_object_unref(value);
  };
  if (!call) {
    // Nothing that fails to open may reach a command; the page's console says why.
    console_error("IPC message refused: " + call.error());
    answer(reply, encode_ipc_answer(std::unexpected("IPC message refused: " + call.error()), bulk));
    return;
  }
  call->window_label = window_label_;
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  Responder responder([reply, context, bulk, answer](CommandResult result) {
    run_on_main_thread([reply, context, bulk, answer, result = std::move(result)]() mutable {
      answer(reply, encode_ipc_answer(std::move(result), bulk));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  invoke(std::move(*call), std::move(responder));
}

}  // namespace framework
