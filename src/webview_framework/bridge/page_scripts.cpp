/*
 * Fills placeholders in two texts that run in the web view: the bridge script, injected into the
 * page, and the HTML of the isolation frame. install_bridge_script gives the page its settings as
 * one JSON object, then routes the page's script messages to the Bridge, which answers through the
 * reply object it is handed. fill_isolation_page gives the frame the cipher's key and the same
 * segment size and upload marker, so both sides agree on how a payload is cut up and named.
 */
#include "page_scripts.h"

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "web_process_extension/bulk_receiver_protocol.h"
#include "bridge_init_js.h"
#include "bridge_protocol.h"
#include "isolation_frame_style_css.h"
#include "webview_framework/page_origin.h"

namespace framework {

namespace {

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again: "A" to "AA" in "xAy" gives "xAAy" and goes on at position 3. The placeholder
// must not be empty, or it would match without end.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// Raw bytes stay raw; everything else travels as JSON text.
constexpr std::string_view kSerializer =
    "(payload) => (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload))"
    " ? { contentType: 'application/octet-stream', bytes: payload }"
    " : { contentType: 'application/json', bytes: new TextEncoder().encode(JSON.stringify(payload)) }";

}  // namespace

void install_bridge_script(WebKitWebView* web_view, const AppManifest& manifest, const std::string& window_label,
                           Bridge& bridge) {
  const std::string bulk_origin = bridge.bulk_origin();
  // The dumped JSON is pasted into the script as an object literal. bulkBase becomes null when the
  // bridge has no bulk origin.
  const nlohmann::json config = {
      {"windowLabel", window_label},
      {"ipcHandler", kIpcHandlerName},
      {"frameSource", manifest.isolation.scheme + "://localhost/"},
      {"frameId", kIsolationFrameId},
      {"frameStyle", std::string(kIsolationFrameStyleCss)},
      {"bulkBase", bulk_origin.empty() ? nlohmann::json() : nlohmann::json(bulk_origin)},
      {"bulkThreshold", kBulkThreshold},
      {"segmentSize", kBulkSegmentSize},
      {"uploadPayload", kUploadPayload},
      {"bulkFetchFunction", bulk_receiver::kPageFunction},
      {"bulkSendFunction", bulk_receiver::kSendFunction},
  };
  std::string source(kBridgeInitJs);
  replace_all(source, "__HELPER_BRIDGE_CONFIG__", config.dump());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + kIpcHandlerName;
  // Connected before the handler is registered below, so no message can arrive unheard. The
  // closure holds a bare pointer, so the bridge must outlive this connection.
  g_signal_connect(content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer bridge) -> gboolean {
                     static_cast<Bridge*>(bridge)->handle_message(message, reply);
                     return TRUE;
                   }),
                   &bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandlerName, nullptr);
}

std::string fill_isolation_page(std::string html, const IsolationCipher& cipher) {
  const auto& key = cipher.key();
  replace_all(html, "__HELPER_PAGE_ORIGIN__", nlohmann::json(kPageOrigin).dump());
  replace_all(html, "__HELPER_ISOLATION_KEY__", nlohmann::json(std::vector<int>(key.begin(), key.end())).dump());
  // The serialiser goes in as code, while the origin, key and upload marker go in as JSON
  // literals.
  replace_all(html, "__HELPER_SERIALIZE__", kSerializer);
  replace_all(html, "__HELPER_UPLOAD_PAYLOAD__", nlohmann::json(kUploadPayload).dump());
  replace_all(html, "__HELPER_SEGMENT_SIZE__", std::to_string(kBulkSegmentSize));
  return html;
}

}  // namespace framework
