#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace file_service {

// The page's file service: "file|exists", "file|mkdir", "file|read-dir", "file|read-file",
// "file|write-file", "file|remove" and "file|watch" (stopped by "resource|close").
std::unique_ptr<framework::Service> make_file_service();

}  // namespace file_service
