#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "invoke.h"
#include "isolation_cipher.h"
#include "webview_framework/bulk_transfer/bulk_transfer_server.h"
#include "webview_framework/permissions/permission_authority.h"
#include "webview_framework/permissions/runtime_file_scope.h"
#include "webview_framework/resource_table.h"

namespace framework {

// The IPC bridge: routes the page's decrypted calls to service commands after the permission
// check, and delivers results, events and channel messages back to the page. Large payloads
// travel beside the calls (bulk_transfer/).
class Bridge {
 public:
  Bridge(const permissions::PermissionAuthority& authority, IsolationCipher cipher);

  // Registration, at service set-up. Identifiers have the form "service|command".
  void register_command(std::string identifier, RunOn run_on, SyncCommand command);
  void register_async_command(std::string identifier, AsyncCommand command);
  void set_dispatcher(CommandDispatcher dispatcher);

  // The page's resources (open stores, requests, watches...).
  ResourceTable& resources() { return resources_; }
  const permissions::PermissionAuthority& authority() const { return authority_; }
  // Folders the user chose in the folder picker during this run.
  permissions::RuntimeFileScope& runtime_file_scope() { return runtime_file_scope_; }

  // Delivery to the page, from any thread. False when no page listener of the event was there to
  // take it, so a caller that must not lose it can keep it for later.
  bool emit(const std::string& event, const nlohmann::json& payload);
  void run_callback(std::uint32_t callback_id, const nlohmann::json& value);
  void console_error(const std::string& message);

  // Opens the bulk lane for large raw payloads; without it they travel inside the call messages.
  std::expected<void, std::string> start_bulk_lane();
  // The bulk lane's origin for the page's policy and bridge, or empty when it is not running.
  std::string bulk_origin() const { return bulk_server_ ? bulk_server_->origin() : std::string(); }

  // The page's web view; deliveries go nowhere until it is attached. From then on each page that
  // loads in it starts without the subscriptions of the one before (see forget_page).
  void attach(WebKitWebView* web_view, std::string window_label);

  // Serves one call message of the page (main thread); the answer goes to `reply`, later or at once.
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);

  // Subscriptions of the event service.
  std::uint32_t listen(const std::string& event, std::uint32_t handler);
  // The page is gone (another one has loaded, or its process ended): its subscriptions go with it,
  // so an event meanwhile counts as taken by nobody and its sender can keep it for the next page.
  void forget_page();

 private:
  void invoke(InvokeRequest request, Responder responder);
  void evaluate(std::string script);

  const permissions::PermissionAuthority& authority_;
  IsolationCipher cipher_;
  BulkTransfers bulk_transfers_{cipher_};
  std::unique_ptr<BulkTransferServer> bulk_server_;
  ResourceTable resources_;
  permissions::RuntimeFileScope runtime_file_scope_;
  std::map<std::string, AsyncCommand, std::less<>> commands_;
  CommandDispatcher dispatcher_;
  WebKitWebView* web_view_ = nullptr;
  std::string window_label_;

  // While another page loads, the current one may be torn down at any moment: events count as taken
  // by nobody until that load has replaced it (its subscriptions then go) or has come to nothing.
  void set_page_leaving(bool leaving);

  std::mutex listeners_mutex_;
  std::multimap<std::string, std::pair<std::uint32_t, std::uint32_t>> listeners_;  // event -> (id, handler)
  bool page_leaving_ = false;
  std::uint32_t next_event_id_ = 1;
};

}  // namespace framework
