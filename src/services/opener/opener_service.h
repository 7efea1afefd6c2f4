#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace opener {

// "opener|open-url", "opener|open-path" and "opener|reveal", plus the link-click script in every
// window's page.
std::unique_ptr<framework::Service> make_opener_service();

}  // namespace opener
