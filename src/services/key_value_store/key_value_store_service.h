#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace key_value_store {

// The page's key-value store: "store|load", "store|get", "store|set" and "store|save" over the
// app data directory, change events "store://change", and every open file written at exit.
std::unique_ptr<framework::Service> make_key_value_store_service();

}  // namespace key_value_store
