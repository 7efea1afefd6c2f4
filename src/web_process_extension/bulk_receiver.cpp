// Loaded into WebKit's web process: moves large payloads between the page and the shell through
// in-memory files, one copy on this side, instead of through the network process.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/memory_file.h"
#include "web_process_extension/bulk_receiver_protocol.h"
#include "webview_framework/page_origin.h"

namespace {

// A new ArrayBuffer of the page for `size` bytes; nothing when the page cannot have one that large.
JSCValue* new_array_buffer(JSCContext* context, std::uint64_t size) {
  const std::string make = "new ArrayBuffer(" + std::to_string(size) + ")";
  JSCValue* buffer = jsc_context_evaluate(context, make.c_str(), -1);
  if (jsc_value_is_array_buffer(buffer)) return buffer;
  jsc_context_clear_exception(context);
  g_object_unref(buffer);
  return nullptr;
}

// The shell's reply, or nothing with `failure` saying why.
WebKitUserMessage* take_reply(GObject* page, GAsyncResult* result, std::string& failure) {
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (!reply) {
    failure = error->message;
    g_error_free(error);
  }
  return reply;
}

// A failure as the page sees it: null when there is none.
JSCValue* failure_value(JSCContext* context, const std::string& failure) {
  return failure.empty() ? jsc_value_new_null(context) : jsc_value_new_string(context, failure.c_str());
}

void answer_page(JSCValue* callback, JSCValue* buffer, const std::string& failure) {
  JSCContext* context = jsc_value_get_context(callback);
  JSCValue* answer = buffer ? JSC_VALUE(g_object_ref(buffer)) : jsc_value_new_null(context);
  JSCValue* reason = failure_value(context, failure);
  JSCValue* returned = jsc_value_function_call(callback, JSC_TYPE_VALUE, answer, JSC_TYPE_VALUE, reason, G_TYPE_NONE);
  g_object_unref(returned);
  g_object_unref(answer);
  g_object_unref(reason);
}

// A large answer is read into the page's new ArrayBuffer a little at a time, one slice of time per
// idle turn of this process's main loop: reading a hundred megabytes at once would stop the page
// from drawing. The first write to fresh memory costs from a few to tens of milliseconds per MiB,
// so a turn is bounded by time, not by size.
constexpr std::uint64_t kReadStep = 256 * 1024;
constexpr gint64 kTurnMicroseconds = 8000;

struct Reading {
  JSCValue* callback;
  JSCValue* buffer;
  std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t done;
  int fd;
};

void finish_reading(Reading* reading, const std::string& failure) {
  answer_page(reading->callback, failure.empty() ? reading->buffer : nullptr, failure);
  ::close(reading->fd);
  g_object_unref(reading->buffer);
  g_object_unref(reading->callback);
  delete reading;
}

gboolean read_for_a_turn(gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  const gint64 deadline = g_get_monotonic_time() + kTurnMicroseconds;
  while (reading->done < reading->size && g_get_monotonic_time() < deadline) {
    const std::uint64_t step = std::min(kReadStep, reading->size - reading->done);
    const ssize_t got = ::pread(reading->fd, reading->data + reading->done, step, static_cast<off_t>(reading->done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      finish_reading(reading, "the answer could not be read");
      return G_SOURCE_REMOVE;
    }
    reading->done += static_cast<std::uint64_t>(got);
  }
  if (reading->done < reading->size) return G_SOURCE_CONTINUE;
  finish_reading(reading, "");
  return G_SOURCE_REMOVE;
}

// Where an answer is read to: a slice of a buffer the page gave, or else a new one.
struct Destination {
  JSCValue* buffer;  // owned
  std::uint8_t* data;
};

// The page's `target` from `offset` on when the answer fits there, else a new ArrayBuffer; nothing
// when the page cannot have one that large.
std::optional<Destination> destination_for(JSCValue* callback, JSCValue* target, std::uint64_t offset,
                                           std::uint64_t size) {
  if (target && jsc_value_is_array_buffer(target)) {
    gsize capacity = 0;
    auto* data = static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(target, &capacity));
    if (data && offset <= capacity && size <= capacity - offset)
      return Destination{JSC_VALUE(g_object_ref(target)), data + offset};
  }
  JSCValue* buffer = new_array_buffer(jsc_value_get_context(callback), size);
  if (!buffer) return std::nullopt;
  gsize capacity = 0;
  return Destination{buffer, static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(buffer, &capacity))};
}

// What the page asked for: the callback, and where it would like the answer put.
struct FetchRequest {
  JSCValue* callback;
  JSCValue* target;  // null when the page gave none
  std::uint64_t offset;
};

void free_request(FetchRequest* request) {
  g_object_unref(request->callback);
  if (request->target) g_object_unref(request->target);
  delete request;
}

// Starts reading the answer in `fd` (ours) of `size` bytes; false, with `fd` closed, when the page
// cannot hold it.
bool start_reading(const FetchRequest& request, int fd, std::uint64_t size) {
  const auto destination = destination_for(request.callback, request.target, request.offset, size);
  if (!destination) {
    ::close(fd);
    return false;
  }
  auto* reading =
      new Reading{JSC_VALUE(g_object_ref(request.callback)), destination->buffer, destination->data, size, 0, fd};
  // Below every source of the page's own work, drawing included.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, read_for_a_turn, reading, nullptr);
  return true;
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<FetchRequest*>(data);
  std::string failure;
  bool reading = false;
  if (WebKitUserMessage* reply = take_reply(page, result, failure)) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      failure = g_variant_get_string(parameters, nullptr);
    } else if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) && descriptors) {
      const int fd = g_unix_fd_list_get(descriptors, 0, nullptr);
      reading = fd >= 0 && start_reading(*request, fd, g_variant_get_uint64(parameters));
      if (!reading) failure = "the answer could not be read";
    } else {
      failure = "malformed reply";
    }
    g_object_unref(reply);
  }
  if (!reading) answer_page(request->callback, nullptr, failure.empty() ? "malformed reply" : failure);
  free_request(request);
}

void fetch(const char* id, JSCValue* callback, JSCValue* target, JSCValue* offset, gpointer page) {
  if (!id || !jsc_value_is_function(callback)) return;
  const double at = jsc_value_is_number(offset) ? jsc_value_to_double(offset) : -1;
  const bool given = jsc_value_is_array_buffer(target) && at >= 0 && at < 0x1p53 && std::floor(at) == at;
  auto* request = new FetchRequest{JSC_VALUE(g_object_ref(callback)), given ? JSC_VALUE(g_object_ref(target)) : nullptr,
                                   given ? static_cast<std::uint64_t>(at) : 0};
  WebKitUserMessage* message = webkit_user_message_new(bulk_receiver::kFetchMessage, g_variant_new_string(id));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_reply, request);
}

// In-memory files are reused while an upload is under way: filling fresh memory costs more than the
// copy itself. They are let go once no segment is in flight. Used on the web process's main thread only.
struct MemoryFiles {
  std::vector<int> spare;
  std::size_t in_flight = 0;
};
MemoryFiles memory_files;

// An in-memory file holding exactly the `size` bytes at `data`, or -1.
int memory_file_holding(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  if (!memory_files.spare.empty()) {
    fd = memory_files.spare.back();
    memory_files.spare.pop_back();
  } else {
    fd = ::memfd_create("tesk-helper-segment", MFD_CLOEXEC);
  }
  if (fd >= 0 && !memory::fill_memory_file(fd, {data, size})) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void release_memory_file(int fd) {
  memory_files.spare.push_back(fd);
  if (--memory_files.in_flight > 0) return;
  for (const int spare : memory_files.spare) ::close(spare);
  memory_files.spare.clear();
}

struct Sending {
  JSCValue* callback;
  int fd;  // ours; the shell got a duplicate
};

void call_back(JSCValue* callback, const std::string& failure) {
  JSCValue* reason = failure_value(jsc_value_get_context(callback), failure);
  g_object_unref(jsc_value_function_call(callback, JSC_TYPE_VALUE, reason, G_TYPE_NONE));
  g_object_unref(reason);
}

void on_sent(GObject* page, GAsyncResult* result, gpointer data) {
  auto* sending = static_cast<Sending*>(data);
  std::string failure;
  if (WebKitUserMessage* reply = take_reply(page, result, failure)) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    failure = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) ? g_variant_get_string(parameters, nullptr)
                                                                                   : "malformed reply";
    g_object_unref(reply);
  }
  // The shell has let go of the file by the time it replies, so it can carry the next segment.
  release_memory_file(sending->fd);
  call_back(sending->callback, failure);
  g_object_unref(sending->callback);
  delete sending;
}

void send(const char* name, JSCValue* sealed, JSCValue* callback, gpointer page) {
  if (!name || !jsc_value_is_array_buffer(sealed) || !jsc_value_is_function(callback)) return;
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(sealed, &size));
  const int fd = memory_file_holding(data, size);
  GUnixFDList* descriptors = g_unix_fd_list_new();
  if (fd < 0 || g_unix_fd_list_append(descriptors, fd, nullptr) < 0) {  // appends a duplicate
    if (fd >= 0) ::close(fd);
    g_object_unref(descriptors);
    return call_back(callback, "cannot make a memory file");
  }
  ++memory_files.in_flight;
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(bulk_receiver::kSendMessage, g_variant_new_string(name), descriptors);
  g_object_unref(descriptors);
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_sent,
                                       new Sending{JSC_VALUE(g_object_ref(callback)), fd});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Only the program's own page gets the function; the isolation frame and anything else do not.
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !g_str_has_prefix(uri, framework::kPageOrigin)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, bulk_receiver::kPageFunction, G_CALLBACK(fetch), page, nullptr,
                                              G_TYPE_NONE, 4, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, bulk_receiver::kPageFunction, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, bulk_receiver::kSendFunction, G_CALLBACK(send), page, nullptr, G_TYPE_NONE,
                                    3, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, bulk_receiver::kSendFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
