/*
 * Reduces a context menu in place in two steps: one walk over its items decides what goes, and the
 * removals follow once the walk is over. What is left decides the signal handler's answer: it
 * returns true for an emptied menu, which tells WebKit not to show it.
 */
#include "context_menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace framework {

namespace {

constexpr std::array kEditingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,  WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
};

bool is_editing_entry(WebKitContextMenuItem* item) {
  return std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(item)) != kEditingActions.end();
}

}  // namespace

MenuLeft keep_editing_entries(WebKitContextMenu* menu) {
  // The items are copied out first because the list belongs to the menu and changes with each
  // removal.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(at->data));

  std::vector<WebKitContextMenuItem*> dropped;
  WebKitContextMenuItem* pending_separator = nullptr;
  bool kept_any = false;
  for (auto* item : items) {
    if (webkit_context_menu_item_is_separator(item)) {
      // Kept only once an entry follows it, and never first or twice in a row.
      if (pending_separator || !kept_any) dropped.push_back(item);
      else pending_separator = item;
    } else if (is_editing_entry(item)) {
      pending_separator = nullptr;
      kept_any = true;
    } else {
      dropped.push_back(item);
    }
  }
  // A separator still waiting here has no kept entry after it. For Back, separator, Copy,
  // separator, Inspect, the first separator goes because nothing was kept before it and the second
  // goes here, leaving Copy alone.
  if (pending_separator) dropped.push_back(pending_separator);
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  return kept_any ? MenuLeft::Entries : MenuLeft::Nothing;
}

void offer_editing_entries_only(WebKitWebView* web_view) {
  g_signal_connect(web_view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return keep_editing_entries(menu) == MenuLeft::Nothing; }),
                   nullptr);
}

}  // namespace framework
