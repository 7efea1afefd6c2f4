/*
 * Builds real WebKit context menus from lists of stock actions, filters them with
 * keep_editing_entries and reads them back as lists to compare. The filter changes the menu in
 * place and also reports whether anything is left, so both results are checked. Separators are
 * written as NO_ACTION in the lists on either side of the conversion.
 */
#include "webview_framework/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Actions = std::vector<WebKitContextMenuAction>;

// Stands for a separator in a menu's list.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and releases it with g_object_unref. New items start with a
// floating reference, which the menu takes over, so they are not released separately.
WebKitContextMenu* menu_of(const Actions& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const auto action : actions)
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

// Separators are recognised before the stock action is asked for, so that they come back as the
// same marker menu_of accepts.
Actions actions_of(WebKitContextMenu* menu) {
  Actions actions;
  // The list belongs to the menu and is only walked here, not freed.
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                   : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

struct MenuCase {
  const char* where;
  Actions offered;  // as WebKit builds the menu there
  Actions kept;
};

TEST(ContextMenuTest, OnlyEditingEntriesStayAndNoMenuShowsWhereThereAreNone) {
  // A separator survives only between two kept entries. In the text field the first one stays,
  // between Delete and Select All, while the second goes because nothing after it is kept. In the
  // link case the leading pair and the trailing one all go, leaving Copy alone.
  const MenuCase cases[] = {
      {"the page's background",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"the page's background while loading",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"selected text in a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        kSeparator, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"an image",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
       {}},
      {"an empty menu", {}, {}},
  };
  for (const auto& [where, offered, kept] : cases) {
    SCOPED_TRACE(where);
    WebKitContextMenu* menu = menu_of(offered);
    const auto left = framework::keep_editing_entries(menu);
    EXPECT_EQ(actions_of(menu), kept);
    // The answer must agree with the menu's content: Nothing exactly when no entry is kept, which
    // also covers a menu that was empty from the start.
    EXPECT_EQ(left, kept.empty() ? framework::MenuLeft::Nothing : framework::MenuLeft::Entries);
    g_object_unref(menu);
  }
}

TEST(ContextMenuTest, AnEntryOfTheProgramsOwnIsDropped) {
  // An item made from a GAction has no place among the editing actions, whatever its label, so it
  // must go while Copy stays. The test keeps its own reference to the action and drops it at the
  // end.
  GSimpleAction* action = g_simple_action_new("reload-page", nullptr);
  WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_COPY});
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Reload", nullptr));
  framework::keep_editing_entries(menu);
  EXPECT_EQ(actions_of(menu), Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY});
  g_object_unref(menu);
  g_object_unref(action);
}

}  // namespace
