#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/browser_tools.h"

#include <algorithm>
#include <array>
#include <gtk/gtk.h>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

struct BrowserKey {
    std::string_view name; // gdk_keyval_name of the key, letters in upper case
    GdkModifierType modifiers;
};

constexpr auto control = GDK_CONTROL_MASK;
constexpr auto control_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
constexpr auto none = static_cast<GdkModifierType>(0);

// Reload, print, save, view source, the inspector, caret browsing, back and forward: none of
// them does the operator any good, and a reload drops what the page holds.
constexpr std::array<BrowserKey, 20> browser_keys{{
    {"F5", none},         {"F5", control},       {"F5", GDK_SHIFT_MASK},  {"R", control},
    {"R", control_shift}, {"P", control},        {"P", control_shift},    {"S", control},
    {"U", control},       {"I", control_shift},  {"J", control_shift},    {"C", control_shift},
    {"F12", none},        {"F7", none},          {"Left", GDK_MOD1_MASK}, {"Right", GDK_MOD1_MASK},
    {"XF86Back", none},   {"XF86Forward", none}, {"XF86Reload", none},    {"XF86Refresh", none},
}};

bool is_browser_key(const GdkEventKey* event) {
    const char* name = gdk_keyval_name(gdk_keyval_to_upper(event->keyval));
    if (name == nullptr) {
        return false;
    }
    const auto modifiers = static_cast<GdkModifierType>(
        event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK));
    return std::ranges::any_of(browser_keys, [&](const BrowserKey& key) {
        return key.name == name && key.modifiers == modifiers;
    });
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
    return is_browser_key(event) ? TRUE : FALSE;
}

// Editing stays: cut, copy, paste, delete, select all and the input methods.
bool is_editing(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        return true;
    default:
        return false;
    }
}

// The menu keeps its editing items, without separators; with none left, no menu opens.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        if (webkit_context_menu_item_is_separator(entry) ||
            !is_editing(webkit_context_menu_item_get_stock_action(entry))) {
            dropped.push_back(entry);
        }
    }
    for (WebKitContextMenuItem* entry : dropped) {
        webkit_context_menu_remove(menu, entry);
    }
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

} // namespace

void set_browser_tools(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, web_shell::browser_tools ? TRUE : FALSE);
    if (web_shell::browser_tools) {
        return;
    }
    webkit_settings_set_enable_caret_browsing(settings, FALSE);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

} // namespace halvorin::gtk_shell
