#include "scheme_handler.h"

#include <libsoup/soup.h>

#include <string>

#include "application.h"
#include "asset_server.h"

namespace framework {

namespace {

void finish_with_asset(WebKitURISchemeRequest* request, AssetResponse response) {
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  if (response.content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, Application& app) {
  webkit_web_context_register_uri_scheme(
      context, kPageScheme,
      +[](WebKitURISchemeRequest* request, gpointer data) {
        auto* application = static_cast<Application*>(data);
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        const std::string prefix = std::string(kPageOrigin);
        const std::string path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : "/";
        const auto& manifest = application->manifest();
        auto response = serve_asset(*manifest.assets, path, {manifest.security.content_security_policy, ""});
        if (!response) {
          GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          return;
        }
        finish_with_asset(request, std::move(*response));
      },
      &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace framework
