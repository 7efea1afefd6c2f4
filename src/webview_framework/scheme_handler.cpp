/*
 * Answers WebKit's requests for two custom schemes, the page's and the isolation frame's, each
 * from its own set of assets in the manifest. Either handler cuts the path out of the URI, looks
 * it up with serve_asset and finishes the request with the asset or with a not-found error. The
 * handlers get the Application as a bare pointer, so it must outlive the requests of the context.
 */
#include "scheme_handler.h"

#include <string>

#include "application.h"
#include "asset_server.h"
#include "bridge/page_scripts.h"
#include "scheme_response.h"

namespace framework {

namespace {

void finish_with_asset(WebKitURISchemeRequest* request, AssetResponse response) {
  ResponseHeaders headers;
  if (response.content_security_policy) headers.emplace_back("Content-Security-Policy", *response.content_security_policy);
  finish_scheme_request(request, 200, response.content_type, std::move(response.body), headers);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
  // The request does not take over the error, so it is freed here once the request is finished.
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's path with its query, as the asset server expects it.
std::string path_of(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const auto authority = uri.find("://");
  const auto slash = authority == std::string::npos ? std::string::npos : uri.find('/', authority + 3);
  return slash == std::string::npos ? "/" : uri.substr(slash);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const std::string path = path_of(request);
  const auto& manifest = app->manifest();
  const std::string frame_source = manifest.isolation.scheme + "://localhost/";
  const std::string bulk_origin = app->bridge().bulk_origin();
  auto response =
      serve_asset(*manifest.assets, path, {manifest.security.content_security_policy, frame_source, bulk_origin});
  if (!response) return finish_not_found(request, path);
  finish_with_asset(request, std::move(*response));
}

void serve_isolation_frame(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const auto& isolation = app->manifest().isolation;
  const std::string path = path_of(request);
  // The starting policy for the frame: default-src 'none' refuses each kind of load without a
  // directive of its own, and only frames from the same scheme are let through.
  const std::string policy = "default-src 'none'; frame-src " + isolation.scheme + ":";
  auto response = serve_asset(*isolation.assets, path, {policy, "", ""});
  if (!response) return finish_not_found(request, path);
  // Only HTML is filled in, before the body is moved into the response. The comparison is exact,
  // so a type with a charset parameter would pass unfilled.
  if (response->content_type == "text/html") {
    const std::string page = fill_isolation_page({response->body.begin(), response->body.end()}, *isolation.cipher);
    response->body.assign(page.begin(), page.end());
  }
  finish_with_asset(request, std::move(*response));
}

void register_scheme(WebKitWebContext* context, const std::string& scheme, WebKitURISchemeRequestCallback serve,
                     Application& app) {
  // No destroy function is given because the context does not own the Application.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // CORS-enabled schemes can be the target of cross-origin requests, which WebKit otherwise
  // refuses.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, Application& app) {
  register_scheme(context, kPageScheme, serve_page, app);
  register_scheme(context, app.manifest().isolation.scheme, serve_isolation_frame, app);
}

}  // namespace framework
