#pragma once

#include <memory>

#include "webview_framework/service.h"

namespace dialog {

// "dialog|message" (a message box) and "dialog|open" (the file or folder chooser), both modal
// to the window `main` and answered when the user closes them.
std::unique_ptr<framework::Service> make_dialog_service();

}  // namespace dialog
