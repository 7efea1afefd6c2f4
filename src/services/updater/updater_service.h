#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace updater {

// The page's updater commands: check, and download-and-install of an offered update. The
// endpoint and public key come from the manifest's "updater" configuration.
std::unique_ptr<framework::Service> make_updater_service();

}  // namespace updater
