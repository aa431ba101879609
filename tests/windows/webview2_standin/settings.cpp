/*
 * Connects the web view's on/off settings to the slots of the COM table and logs each write. A
 * getter or setter is one template instantiated per property, and the property is also the index
 * into the object's array of values. A write stores the value first and then passes it to
 * `note_change`, which turns the index back into a name for the log.
 */
#include "settings.h"

#include "log.h"

namespace halvorin::standin {

// Runs once, when the shared table is first built over the stubs. A slot not assigned here, such
// as the user agent's, keeps its stub and answers E_NOTIMPL.
void Settings::fill(Table& table) {
    table.get_IsScriptEnabled = &read<IsScriptEnabled>;
    table.put_IsScriptEnabled = &write<IsScriptEnabled>;
    table.get_IsWebMessageEnabled = &read<IsWebMessageEnabled>;
    table.put_IsWebMessageEnabled = &write<IsWebMessageEnabled>;
    table.get_AreDefaultScriptDialogsEnabled = &read<AreDefaultScriptDialogsEnabled>;
    table.put_AreDefaultScriptDialogsEnabled = &write<AreDefaultScriptDialogsEnabled>;
    table.get_IsStatusBarEnabled = &read<IsStatusBarEnabled>;
    table.put_IsStatusBarEnabled = &write<IsStatusBarEnabled>;
    table.get_AreDevToolsEnabled = &read<AreDevToolsEnabled>;
    table.put_AreDevToolsEnabled = &write<AreDevToolsEnabled>;
    table.get_AreDefaultContextMenusEnabled = &read<AreDefaultContextMenusEnabled>;
    table.put_AreDefaultContextMenusEnabled = &write<AreDefaultContextMenusEnabled>;
    table.get_AreHostObjectsAllowed = &read<AreHostObjectsAllowed>;
    table.put_AreHostObjectsAllowed = &write<AreHostObjectsAllowed>;
    table.get_IsZoomControlEnabled = &read<IsZoomControlEnabled>;
    table.put_IsZoomControlEnabled = &write<IsZoomControlEnabled>;
    table.get_IsBuiltInErrorPageEnabled = &read<IsBuiltInErrorPageEnabled>;
    table.put_IsBuiltInErrorPageEnabled = &write<IsBuiltInErrorPageEnabled>;
    table.get_AreBrowserAcceleratorKeysEnabled = &read<AreBrowserAcceleratorKeysEnabled>;
    table.put_AreBrowserAcceleratorKeysEnabled = &write<AreBrowserAcceleratorKeysEnabled>;
}

// The names must stay in the order of `Property`: AreDevToolsEnabled is 4 and picks the fifth. A
// name too few would compile and log an empty one. Writing the value a setting already has is
// logged too.
void Settings::note_change(Property property, bool value) {
    static constexpr std::array<std::string_view, PropertyCount> names{
        "IsScriptEnabled",
        "IsWebMessageEnabled",
        "AreDefaultScriptDialogsEnabled",
        "IsStatusBarEnabled",
        "AreDevToolsEnabled",
        "AreDefaultContextMenusEnabled",
        "AreHostObjectsAllowed",
        "IsZoomControlEnabled",
        "IsBuiltInErrorPageEnabled",
        "AreBrowserAcceleratorKeysEnabled"};
    record({{"event", "setting"}, {"name", names[property]}, {"value", value}});
}

} // namespace halvorin::standin
