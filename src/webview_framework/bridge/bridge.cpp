/*
 * Takes a page message from WebKit, opens it, runs the command it names and returns the result as
 * the message's reply. handle_message decodes and labels the call, invoke picks the route and
 * checks the grant, and a Responder carries the result to the main thread for encoding. In the
 * other direction, events and channel messages become script text that evaluate runs in the page.
 * The listener table and the page-leaving flag share listeners_mutex_, while the command map has
 * no lock, so commands must be registered before calls arrive.
 */
#include "bridge.h"

#include "bridge_protocol.h"
#include "webview_framework/bulk_transfer/extension_messages.h"
#include "webview_framework/main_thread.h"
#include "webview_framework/page_origin.h"
#include "webview_framework/worker_pool.h"

namespace framework {

namespace {

// Runs a command, turning an escaped exception into the call's failure instead of a crash.
template <class Function>
void guarded(const Responder& responder, Function&& function) {
  // If the function answered before it threw, that answer stands, because the Responder drops the
  // second one.
  try {
    function();
  } catch (const std::exception& error) {
    responder.reject(error.what());
  } catch (...) {
    responder.reject("unexpected failure in command");
  }
}

}  // namespace

Bridge::Bridge(const permissions::PermissionAuthority& authority, IsolationCipher cipher)
    : authority_(authority), cipher_(std::move(cipher)) {}

// Wraps the synchronous command as an asynchronous one, so invoke has a single kind of handler to
// call.
void Bridge::register_command(std::string identifier, RunOn run_on, SyncCommand command) {
  register_async_command(std::move(identifier), [run_on, command = std::move(command)](InvokeRequest request,
                                                                                      Responder responder) {
    if (run_on == RunOn::MainThread) {
      guarded(responder, [&] { responder.respond(command(request)); });
      return;
    }
    // The work may outlast this call, so it owns the request and copies of the command and
    // responder; the copied responder still shares the same answered state.
    WorkerPool::shared().spawn([command, request = std::move(request), responder]() {
      guarded(responder, [&] { responder.respond(command(request)); });
    });
  });
}

void Bridge::register_async_command(std::string identifier, AsyncCommand command) {
  // Registering an identifier again replaces its earlier command.
  commands_[std::move(identifier)] = std::move(command);
}

void Bridge::set_dispatcher(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

// The signal handlers hold `this` as a raw pointer, so the bridge must stay alive while the view
// can emit them.
void Bridge::attach(WebKitWebView* web_view, std::string window_label) {
  web_view_ = web_view;
  window_label_ = std::move(window_label);
  // The old page's calls, subscriptions too, all come before the new page's commit.
  g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer data) {
                     auto* bridge = static_cast<Bridge*>(data);
                     if (load == WEBKIT_LOAD_STARTED) bridge->set_page_leaving(true);
                     // forget_page also lowers the leaving flag, so listeners added by the new
                     // page get events before its load finishes.
                     if (load == WEBKIT_LOAD_COMMITTED) bridge->forget_page();
                     // A load that failed before its commit leaves the old page in place.
                     if (load == WEBKIT_LOAD_FINISHED) bridge->set_page_leaving(false);
                   }),
                   this);
  g_signal_connect(web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer bridge) {
                     static_cast<Bridge*>(bridge)->forget_page();
                   }),
                   this);
  g_signal_connect(web_view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer bridge) -> gboolean {
                     return handle_extension_message(static_cast<Bridge*>(bridge)->bulk_transfers_, message);
                   }),
                   this);
}

void Bridge::invoke(InvokeRequest request, Responder responder) {
  // `event|listen` goes on to the grant check, while a plain `save` goes to the dispatcher.
  if (request.command.find('|') == std::string::npos) {
    // The program's own commands are not subject to the grant.
    if (!dispatcher_ || !dispatcher_(request, responder)) responder.reject("Command " + request.command + " not found");
    return;
  }
  // The grant is checked before the lookup, so a refused call gets the permission error whether or
  // not the command is registered.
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
  // The handler gets a copy of the responder, which leaves this one able to reject if the handler
  // throws.
  guarded(responder, [&] { found->second(std::move(request), responder); });
}

std::uint32_t Bridge::listen(const std::string& event, std::uint32_t handler) {
  std::lock_guard lock(listeners_mutex_);
  // Ids start at 1 and advance under the lock; subscribing one handler twice gives two entries
  // with separate ids.
  const auto id = next_event_id_++;
  listeners_.emplace(event, std::make_pair(id, handler));
  return id;
}

void Bridge::forget_page() {
  std::lock_guard lock(listeners_mutex_);
  listeners_.clear();
  page_leaving_ = false;
}

void Bridge::set_page_leaving(bool leaving) {
  std::lock_guard lock(listeners_mutex_);
  page_leaving_ = leaving;
}

bool Bridge::emit(const std::string& event, const nlohmann::json& payload) {
  // Subscribers are copied under the lock and called after its release, so delivery does not hold
  // up listen or forget_page.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> subscribers;
  {
    std::lock_guard lock(listeners_mutex_);
    if (page_leaving_) return false;
    for (auto [it, end] = listeners_.equal_range(event); it != end; ++it) subscribers.push_back(it->second);
  }
  for (const auto& [id, handler] : subscribers)
    run_callback(handler, {{"event", event}, {"id", id}, {"payload", payload}});
  return !subscribers.empty();
}

void Bridge::run_callback(std::uint32_t callback_id, const nlohmann::json& value) {
  // JSON text also serves as a JavaScript expression, so the value goes in as it is: id 7 gives
  // `runCallback(7, {"index":0})`.
  evaluate("window.__HELPER_BRIDGE__.runCallback(" + std::to_string(callback_id) + ", " + json_text(value) + ")");
}

void Bridge::console_error(const std::string& message) {
  evaluate("console.error(" + json_text(message) + ")");
}

void Bridge::evaluate(std::string script) {
  // The task owns the script, since the caller's text may be gone when it runs, and it reads
  // web_view_ on the main thread.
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

void Bridge::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Without a running server this is null, which refuses upload references and makes large raw
  // answers travel as base64.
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
  // The answer may come after this handler returns, so the reply and context are kept referenced
  // until the task that answers releases them.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  Responder responder([reply, context, bulk, answer](CommandResult result) {
    // A worker may be the one answering, but the JavaScript value and the reply have to be handled
    // on the main thread.
    run_on_main_thread([reply, context, bulk, answer, result = std::move(result)]() mutable {
      answer(reply, encode_ipc_answer(std::move(result), bulk));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  invoke(std::move(*call), std::move(responder));
}

}  // namespace framework
