/*
 * Recovers from the end of the page's web process by loading the page again, or shows a message
 * when it ends too soon after a reload. Two WebKit signals feed one shared PageKeeper: finished
 * loads and process ends both give its PageRestarts the current time, and its answer picks between
 * reload and message.
 */
#include <string>

#include "handlers.h"
#include "logging/log.h"
#include "webview_framework/page_restarts.h"

namespace helper {

namespace {

constexpr const char* kStoppedWorking =
    "TESK Helper's window stopped working.\n\n"
    "To start it again, choose Quit in the TESK Helper tray menu, then start TESK Helper again.";

struct PageKeeper {
  // A reference, so the window must outlive the signal handlers that use this keeper.
  framework::Window& window;
  framework::PageRestarts restarts;
};

std::string ended(WebKitWebProcessTerminationReason reason) {
  return std::string("The page's web process ") +
         (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "ended unexpectedly");
}

void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program itself asked for this end, so it is neither reloaded nor counted as a failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* keeper = static_cast<PageKeeper*>(data);
  // The bridge forgets the gone page's subscriptions, so links from now on wait for the next page.
  if (keeper->restarts.on_page_ended(framework::PageRestarts::Clock::now()) == framework::AfterPageEnded::Reload) {
    logging::warn("helper", ended(reason) + "; the page is loaded again.");
    keeper->window.reload();
    return;
  }
  logging::warn("helper", ended(reason) + " again within " + std::to_string(framework::kShortLivedReload.count()) +
                              " seconds of being loaded again; the window asks the user to restart TESK Helper.");
  keeper->window.show_message(kStoppedWorking);
}

void on_page_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  // WebKit also reports started, redirected and committed loads; the restart timing counts from a
  // finished one.
  if (load == WEBKIT_LOAD_FINISHED)
    static_cast<PageKeeper*>(data)->restarts.on_page_loaded(framework::PageRestarts::Clock::now());
}

}  // namespace

void keep_page_alive(framework::Window& window) {
  // Lives as long as the window, which is the whole run.
  auto* keeper = new PageKeeper{window, {}};
  g_signal_connect(window.web_view(), "web-process-terminated", G_CALLBACK(on_page_process_ended), keeper);
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_page_load_changed), keeper);
}

}  // namespace helper
