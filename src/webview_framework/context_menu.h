#pragma once

#include <webkit2/webkit2.h>

namespace framework {

enum class MenuLeft { Nothing, Entries };

// Strips the web view's own menu down to its editing entries (cut, copy, paste, delete, select
// all): its navigation (Back, Forward, Stop, Reload) would start the page again under the running
// shell, and the rest (open or download a link or image, inspect) has no place in this window.
// Separators stay only between entries that are kept.
MenuLeft keep_editing_entries(WebKitContextMenu* menu);

// Shows the web view's menu with its editing entries only, and no menu where there are none.
void offer_editing_entries_only(WebKitWebView* web_view);

}  // namespace framework
