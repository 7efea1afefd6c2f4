/*
 * Holds a page script that turns certain link clicks into bridge calls, and installs it in a web
 * view.
 */
#include "link_click_script.h"

#include <string>

namespace opener {

namespace {

// composedPath also finds links inside open shadow trees. Clicks that the page has already handled
// are left alone. preventDefault comes after the last check, so a link with another scheme, such
// as ftp, keeps its normal behaviour. The bridge object is looked up at click time and need not
// exist when the script is injected.
constexpr std::string_view kScript = R"js((() => {
  const openable = ['http:', 'https:', 'mailto:', 'tel:'];
  const nearestLink = (event) => {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node;
    }
    return null;
  };
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link || !link.hasAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!openable.includes(url.protocol)) return;
    event.preventDefault();
    window.__HELPER_BRIDGE__.invoke('opener|open-url', { url: url.href });
  });
})();
)js";

}  // namespace

std::string_view link_click_script() { return kScript; }

void add_link_click_script(WebKitWebView* web_view) {
  const std::string source(kScript);
  // The two null lists set no limit on which page addresses get the script.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(web_view), script);
  // The content manager holds its own reference, so this one is given up.
  webkit_user_script_unref(script);
}

}  // namespace opener
