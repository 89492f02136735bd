/*
 * Builds, on first use, the two read-only tables that the rest of the configuration points at: the
 * catalogue of every facility operation and the one grant set for the "main" window. The fixed
 * list kOperations feeds build_catalogue, which groups it by facility; main_window_permissions
 * feeds build_main_window_capability, which flattens the named permissions into one allowed entry
 * per key. Each table lives in a function-local static, so it is built at most once and its
 * address stays valid for the rest of the program. build_context stores these addresses as plain
 * pointers in the application context.
 */
#include "grant_set.hpp"

#include <array>
#include <utility>

namespace twinsift::config {
namespace {

// One catalogue row as written in source. Both fields are views, so the row can sit in a constexpr
// array with no allocation; build_catalogue copies them into owning strings.
struct Operation {
  // Points into a string literal, so the view never dangles. The text before the first ':' names
  // the facility the row is grouped under.
  std::string_view key;
  // Copied unchanged into the catalogue; only the catalogue exposes it.
  std::string_view description;
};

// Everything the platform layer knows by name. The granted operations come first per facility;
// the ones after them are listed so that a refusal names something real, and are granted to no
// page.
constexpr std::array kOperations{
    // Windows: changes.
    Operation{"window:center", "centre the window on its monitor's work area"},
    Operation{"window:close", "close the window"},
    Operation{"window:maximize", "maximise the window"},
    Operation{"window:minimize", "minimise the window"},
    Operation{"window:toggle_maximize", "maximise, or restore a maximised window"},
    Operation{"window:unmaximize", "restore a maximised window"},
    Operation{"window:show", "show the window"},
    Operation{"window:start_dragging", "move the window with the pressed pointer"},
    Operation{"window:set_size", "set the inner size in logical pixels"},
    Operation{"window:set_min_size", "set or clear the minimum inner size"},
    Operation{"window:set_max_size", "set or clear the maximum inner size"},
    Operation{"window:set_resizable", "let the user resize the window or not"},
    Operation{"window:set_always_on_top", "keep the window above others or not"},
    // Windows: queries.
    Operation{"window:all_windows", "the labels of all windows"},
    Operation{"window:available_monitors", "every monitor"},
    Operation{"window:current_monitor", "the monitor that shows the window"},
    Operation{"window:primary_monitor", "the primary monitor"},
    Operation{"window:monitor_from_point", "the monitor at a point"},
    Operation{"window:cursor_position", "the pointer position on the screen"},
    Operation{"window:inner_position", "the position of the window's content"},
    Operation{"window:outer_position", "the position of the window's frame"},
    Operation{"window:inner_size", "the size of the window's content"},
    Operation{"window:outer_size", "the size of the window's frame"},
    Operation{"window:scale_factor", "device pixels per logical pixel"},
    Operation{"window:theme", "light or dark"},
    Operation{"window:title", "the window title"},
    Operation{"window:is_always_on_top", "whether the window is kept above others"},
    Operation{"window:is_closable", "whether the window can be closed"},
    Operation{"window:is_decorated", "whether the system draws a frame"},
    Operation{"window:is_enabled", "whether the window takes input"},
    Operation{"window:is_focused", "whether the window has the focus"},
    Operation{"window:is_fullscreen", "whether the window is full screen"},
    Operation{"window:is_maximizable", "whether the window can be maximised"},
    Operation{"window:is_maximized", "whether the window is maximised"},
    Operation{"window:is_minimizable", "whether the window can be minimised"},
    Operation{"window:is_minimized", "whether the window is minimised"},
    Operation{"window:is_resizable", "whether the user can resize the window"},
    Operation{"window:is_visible", "whether the window is shown"},
    Operation{"window:internal_toggle_maximize", "the drag region's maximise toggle"},
    // Windows: never granted.
    Operation{"window:create", "create a window"},
    Operation{"window:destroy", "destroy the window"},
    Operation{"window:hide", "hide the window"},
    Operation{"window:set_title", "set the window title"},
    Operation{"window:set_position", "move the window"},
    Operation{"window:set_decorations", "turn the system frame on or off"},
    Operation{"window:set_focus", "give the window the focus"},
    Operation{"window:set_fullscreen", "enter or leave full screen"},
    Operation{"window:set_icon", "set the window icon"},
    Operation{"window:set_skip_taskbar", "hide the window from the task switcher"},
    // Dialogs.
    Operation{"dialog:ask", "a yes-or-no question"},
    Operation{"dialog:confirm", "an ok-or-cancel question"},
    Operation{"dialog:message", "a message with one button"},
    Operation{"dialog:open", "pick files or a folder"},
    Operation{"dialog:save", "pick where to save a file"},
    // File system.
    Operation{"fs:copy_file", "copy a file"},
    Operation{"fs:create", "create a file and open it"},
    Operation{"fs:exists", "whether a path exists"},
    Operation{"fs:open", "open a file"},
    Operation{"fs:read", "read from an open file"},
    Operation{"fs:write", "write to an open file"},
    Operation{"fs:read_dir", "a folder's entries"},
    Operation{"fs:read_file", "a whole file as bytes"},
    Operation{"fs:read_text_file", "a whole file as text"},
    Operation{"fs:read_text_file_lines", "open a text file for reading line by line"},
    Operation{"fs:read_text_file_lines_next", "the next lines of a text file"},
    Operation{"fs:write_file", "write a whole file as bytes"},
    Operation{"fs:write_text_file", "write a whole file as text"},
    Operation{"fs:mkdir", "make a folder, optionally with its parents"},
    Operation{"fs:remove", "remove a file or folder"},
    Operation{"fs:rename", "rename a file or folder"},
    Operation{"fs:truncate", "truncate a file by path"},
    Operation{"fs:ftruncate", "truncate an open file"},
    Operation{"fs:stat", "a path's metadata"},
    Operation{"fs:watch", "watch a path for changes"},
    // Events.
    Operation{"event:emit", "send an event to every listener"},
    Operation{"event:emit_to", "send an event to one window"},
    Operation{"event:listen", "listen for an event"},
    Operation{"event:unlisten", "stop listening"},
    // Paths.
    Operation{"path:basename", "the last component of a path"},
    Operation{"path:dirname", "a path without its last component"},
    Operation{"path:extname", "the extension of a path's last component"},
    Operation{"path:is_absolute", "whether a path is absolute"},
    Operation{"path:join", "join path parts"},
    Operation{"path:normalize", "a path with '.', '..' and repeated separators resolved"},
    Operation{"path:resolve", "an absolute, normalised path"},
    Operation{"path:desktop_dir", "the user's desktop folder (the known folder we resolve)"},
    // Application information.
    Operation{"app:version", "the program's version"},
    Operation{"app:name", "the program's name"},
    Operation{"app:platform_version", "the platform layer's version"},
    Operation{"app:identifier", "the application identifier"},
    Operation{"app:bundle_type", "how the program was packaged"},
    Operation{"app:register_listener", "listen for application events"},
    Operation{"app:remove_listener", "stop listening for application events"},
    Operation{"app:hide", "hide the application"},
    Operation{"app:show", "show the application"},
    Operation{"app:set_theme", "set the application theme"},
    Operation{"app:set_dock_visibility", "show or hide the program in the dock"},
    Operation{"app:default_window_icon", "the default window icon's pixels"},
    Operation{"app:data_store_identifiers", "the web data stores"},
    Operation{"app:remove_data_store", "remove a web data store"},
    // Web views.
    Operation{"webview:all_webviews", "the labels of all web views"},
    Operation{"webview:position", "a web view's position"},
    Operation{"webview:size", "a web view's size"},
    Operation{"webview:internal_toggle_devtools", "open or close the developer tools"},
    Operation{"webview:create", "create a web view"},
    Operation{"webview:set_zoom", "zoom a web view"},
    // Images.
    Operation{"image:new", "an image from pixels"},
    Operation{"image:from_bytes", "an image from encoded bytes"},
    Operation{"image:from_path", "an image from a file"},
    Operation{"image:rgba", "an image's pixels"},
    Operation{"image:size", "an image's size"},
    // Menus.
    Operation{"menu:new", "create a menu or menu item"},
    Operation{"menu:create_default", "create the default menu"},
    Operation{"menu:get", "a menu item by identifier"},
    Operation{"menu:append", "append items"},
    Operation{"menu:prepend", "prepend items"},
    Operation{"menu:insert", "insert items at a position"},
    Operation{"menu:remove", "remove an item"},
    Operation{"menu:remove_at", "remove the item at a position"},
    Operation{"menu:items", "list the items"},
    Operation{"menu:popup", "pop the menu up"},
    Operation{"menu:text", "an item's text"},
    Operation{"menu:set_text", "set an item's text"},
    Operation{"menu:is_checked", "whether an item is checked"},
    Operation{"menu:set_checked", "check or uncheck an item"},
    Operation{"menu:is_enabled", "whether an item is enabled"},
    Operation{"menu:set_enabled", "enable or disable an item"},
    Operation{"menu:set_accelerator", "set an item's accelerator"},
    Operation{"menu:set_icon", "set an item's icon"},
    Operation{"menu:set_as_app_menu", "make it the application menu"},
    Operation{"menu:set_as_window_menu", "make it a window's menu"},
    Operation{"menu:set_as_help_menu", "make it the help menu"},
    Operation{"menu:set_as_windows_menu", "make it the windows menu"},
    // Tray.
    Operation{"tray:new", "create a tray icon"},
    Operation{"tray:get_by_id", "a tray icon by identifier"},
    Operation{"tray:remove_by_id", "remove a tray icon"},
    Operation{"tray:set_icon", "set the tray picture"},
    Operation{"tray:set_icon_as_template", "draw the tray picture as a template"},
    Operation{"tray:set_menu", "set the tray menu"},
    Operation{"tray:set_show_menu_on_left_click", "whether a left click shows the menu"},
    Operation{"tray:set_temp_dir_path", "the folder for temporary icon files"},
    Operation{"tray:set_title", "set the tray title"},
    Operation{"tray:set_tooltip", "set the tray tooltip"},
    Operation{"tray:set_visible", "show or hide the tray icon"},
    // Resources.
    Operation{"resources:close", "close a resource held for a page"},
};

// The permissions of main_window_capability, in the order they are listed. "report-output"
// overlaps the others: it exists so that the report export keeps working if a broader
// permission is ever narrowed.
std::vector<Permission> main_window_permissions() {
  // Each brace pair is {name, keys}, and the returned order becomes GrantSet::permissions as it
  // stands. Overlap is harmless: keys appear in several groups, and the flattening keeps only one
  // entry per key. Counted by hand, 129 keys are listed here and collapse to 124 distinct ones,
  // because every "report-output" key already appears in "dialogs" or "fs-read-write". Catalogued
  // operations such as "fs:stat", "fs:watch" and "app:hide" are in no group, so they never reach
  // the allowed map.
  return {
      {"window-changes",
       {"window:center", "window:close", "window:maximize", "window:minimize",
        "window:toggle_maximize", "window:unmaximize", "window:show", "window:start_dragging",
        "window:set_size", "window:set_min_size", "window:set_max_size", "window:set_resizable",
        "window:set_always_on_top"}},
      {"window-queries",
       {"window:all_windows", "window:available_monitors", "window:current_monitor",
        "window:primary_monitor", "window:monitor_from_point", "window:cursor_position",
        "window:inner_position", "window:outer_position", "window:inner_size", "window:outer_size",
        "window:scale_factor", "window:theme", "window:title", "window:is_always_on_top",
        "window:is_closable", "window:is_decorated", "window:is_enabled", "window:is_focused",
        "window:is_fullscreen", "window:is_maximizable", "window:is_maximized",
        "window:is_minimizable", "window:is_minimized", "window:is_resizable", "window:is_visible",
        "window:internal_toggle_maximize"}},
      {"dialogs", {"dialog:ask", "dialog:confirm", "dialog:message", "dialog:open", "dialog:save"}},
      {"fs-read-write",
       {"fs:copy_file", "fs:create", "fs:exists", "fs:open", "fs:read", "fs:write", "fs:read_dir",
        "fs:read_file", "fs:read_text_file", "fs:read_text_file_lines",
        "fs:read_text_file_lines_next", "fs:write_file", "fs:write_text_file", "fs:mkdir",
        "fs:remove", "fs:rename", "fs:truncate", "fs:ftruncate"}},
      {"report-output",
       {"dialog:save", "fs:mkdir", "fs:write", "fs:write_file", "fs:write_text_file"}},
      {"events", {"event:emit", "event:emit_to", "event:listen", "event:unlisten"}},
      {"paths",
       {"path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join",
        "path:normalize", "path:resolve", "path:desktop_dir"}},
      {"app-info",
       {"app:version", "app:name", "app:platform_version", "app:identifier", "app:bundle_type",
        "app:register_listener", "app:remove_listener"}},
      {"webview-queries",
       {"webview:all_webviews", "webview:position", "webview:size",
        "webview:internal_toggle_devtools"}},
      {"images", {"image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size"}},
      {"menus",
       {"menu:new", "menu:create_default", "menu:get", "menu:append", "menu:prepend",
        "menu:insert", "menu:remove", "menu:remove_at", "menu:items", "menu:popup", "menu:text",
        "menu:set_text", "menu:is_checked", "menu:set_checked", "menu:is_enabled",
        "menu:set_enabled", "menu:set_accelerator", "menu:set_icon", "menu:set_as_app_menu",
        "menu:set_as_window_menu", "menu:set_as_help_menu", "menu:set_as_windows_menu"}},
      {"tray",
       {"tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon",
        "tray:set_icon_as_template", "tray:set_menu", "tray:set_show_menu_on_left_click",
        "tray:set_temp_dir_path", "tray:set_title", "tray:set_tooltip", "tray:set_visible"}},
      {"resources", {"resources:close"}},
  };
}

// Turns the flat operation list into facility -> key -> description. Facilities and keys come out
// in key order, not source order, because both levels are std::map.
PermissionCatalogue build_catalogue() {
  // Starts empty: each facility entry is created by operator[] the first time one of its keys is
  // seen.
  PermissionCatalogue catalogue;
  // The grouping comments in kOperations ("queries", "never granted") are lost here; only the
  // prefix decides where a row lands.
  for (const Operation& op : kOperations) {
    // The prefix is taken by substr(0, find(':')). For "window:set_size" that is "window". A key
    // with no ':' would give npos and substr would keep the whole key as its own facility.
    const std::string_view facility = op.key.substr(0, op.key.find(':'));
    // operator[] needs an owning key, hence the std::string conversion. emplace builds both
    // strings from the views through std::string's explicit constructor. If a key came twice,
    // std::map::emplace would keep the first description and drop the later one.
    catalogue[std::string(facility)].operations.emplace(op.key, op.description);
  }
  // Returned by value into the static in permission_catalogue, which holds it until exit.
  return catalogue;
}

// Resolves the written permissions into the lookup form: name, target windows, the permissions as
// listed, and the per-key allowed map. denied and fs_scope.deny are left empty.
GrantSet build_main_window_capability() {
  // Starts from default members, so denied and every other field not set below stay empty.
  GrantSet set;
  // Matches the accessor's name, main_window_capability.
  set.name = "main_window_capability";
  // Must be set before the loop below. Each allowed entry copies these patterns; with the order
  // swapped, every entry would carry an empty window list.
  set.window_patterns = {"main"};
  // Kept verbatim, overlaps included, so the source order of permissions is still visible after
  // resolution.
  set.permissions = main_window_permissions();
  // Walks permissions in listed order, so for a shared key the earliest permission's occurrence is
  // the one stored. For example, "dialog:save" is inserted from "dialogs", and its later
  // appearance in "report-output" is skipped by try_emplace.
  for (const Permission& permission : set.permissions) {
    // key is a std::string owned by set.permissions. AllowedEntry copies it, so the map does not
    // depend on the vector staying unchanged.
    for (const std::string& key : permission.keys) {
      // A key that a second permission grants again keeps its first entry: the two are equal.
      set.allowed.try_emplace(key, AllowedEntry{.key = key,
                                                .window_patterns = set.window_patterns,
                                                .webview_patterns = {},
                                                .origin = OriginKind::Local});
    }
  }
  // The single pattern "**" allows the whole file system, subject to the dot-component rule of
  // FsScopePatterns. deny stays empty, so allow alone decides.
  set.fs_scope.allow = {"**"};
  // Moved into the static in main_window_capability; later callers only ever see a const
  // reference.
  return set;
}

}  // namespace

// Hands out a reference to a function-local static. Since C++11 its initialisation runs once, even
// if several threads make the first call together; later calls return the same object.
const PermissionCatalogue& permission_catalogue() {
  // The catalogue is first built at this first call, not at program start, so it never depends on
  // the order in which other translation units' globals are initialised.
  static const PermissionCatalogue catalogue = build_catalogue();
  // The referent lives until program exit, which is why build_context can keep its address as a
  // plain pointer.
  return catalogue;
}

// Same once-only, thread-safe static pattern as permission_catalogue. Callers get the resolved
// grant set and cannot modify it.
const GrantSet& main_window_capability() {
  // Built on the first call only. Every later call, from any thread, sees the same finished set.
  static const GrantSet set = build_main_window_capability();
  // Stays valid until exit, so AppContext::grants may point at it without owning it.
  return set;
}

}  // namespace twinsift::config
