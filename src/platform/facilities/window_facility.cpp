// Window changes and queries on the calling window. Main thread.
#include <cmath>
#include <memory>
#include <optional>

#include "platform/facilities/facilities_internal.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/facilities/facility_args.hpp"

namespace twinsift::platform {
namespace {

// Width and height in logical pixels. It holds the size a page asked for and the minimum and
// maximum limits; both sides default to zero until set.
struct Size {
  int width = 0;
  int height = 0;
};

// Per-window state the operations need between calls, attached to the GtkWindow so that it
// lives exactly as long as the window.
struct WindowState {
  // Set once by the window hook. all_windows and webview:all_webviews list only windows whose
  // label is not empty.
  std::string label;
  // Empty means no minimum. min_size and max_size are always sent to GTK together through
  // apply_geometry, so changing one keeps the other in force.
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  // A size asked for but not yet confirmed by a configure event: centring right after a resize
  // must use the new size, not the one the window still has.
  std::optional<Size> pending_size;
  std::optional<bool> keep_above;  // as last set; GDK's state flag lags behind the request
  // True between a press on the view and the next release. start_dragging also clears it, so one
  // press can start at most one move.
  bool button_down = false;
  // Replaced on every press and kept after the release, so start_dragging must check button_down
  // as well before trusting it.
  GdkEvent* last_press = nullptr;  // owned copy of the view's last button press

  WindowState() = default;
  // Copying is deleted because the struct owns last_press; two copies would each free the same
  // event.
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;
  // Runs when the window drops the data attached under kStateKey, which frees the last recorded
  // press with it.
  ~WindowState() {
    if (last_press != nullptr) gdk_event_free(last_press);
  }
};

// state_of and find_state must use the same key, or each would see a different WindowState.
constexpr const char* kStateKey = "twinsift-window-state";

// Makes the state on first use. Handlers can therefore call it on any window, even one the hook
// never saw.
WindowState& state_of(GtkWindow* window) { return attached_to<WindowState>(G_OBJECT(window), kStateKey); }

// Never creates the state and answers null where there is none. all_windows uses it so that
// listing toplevels attaches nothing to windows that have no state.
WindowState* find_state(GtkWindow* window) {
  return static_cast<WindowState*>(g_object_get_data(G_OBJECT(window), kStateKey));
}

// Records the press for start_dragging, which needs its button, root coordinates and time. The
// event passed in belongs to this signal emission, so a copy of it is kept.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer window) {
  WindowState& state = state_of(GTK_WINDOW(window));
  state.button_down = true;
  if (state.last_press != nullptr) gdk_event_free(state.last_press);
  state.last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the page still gets the press
}

// Any button's release clears the flag. The stored press stays, and button_down alone now keeps it
// from being used.
gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer window) {
  state_of(GTK_WINDOW(window)).button_down = false;
  return FALSE;
}

// Clears pending_size only once GTK reports exactly the size asked for. If the window manager
// settles on a different size, the request stays pending, and center keeps using it clamped to the
// limits.
gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window) {
  WindowState& state = state_of(GTK_WINDOW(window));
  if (state.pending_size) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    if (width == state.pending_size->width && height == state.pending_size->height) {
      state.pending_size.reset();
    }
  }
  return FALSE;
}

// GDK's integer scale factor. Logical sizes times this give device pixels; for example, 800
// logical pixels at scale 2 report as 1600.
int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

nlohmann::json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
nlohmann::json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// Tries three monitors in order: the one holding the window's GdkWindow (only once the window is
// realized), then the primary, then the first monitor. It answers null only when the display has
// none.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  if (gdk_window != nullptr) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

// Sizes and positions go to the pages in device pixels, as the monitor reports them.
nlohmann::json monitor_json(GdkMonitor* monitor) {
  // A missing monitor becomes JSON null, so current_monitor and primary_monitor answer null rather
  // than fail.
  if (monitor == nullptr) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // The model may be null; the name is then JSON null instead of a string.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"position", point_json(geometry.x * scale, geometry.y * scale)},
          {"workArea",
           {{"position", point_json(work_area.x * scale, work_area.y * scale)},
            {"size", size_json(work_area.width * scale, work_area.height * scale)}}},
          {"scaleFactor", static_cast<double>(scale)}};
}

// A window that is not realized has no GdkWindow and reports no flags. is_fullscreen and
// is_minimized then answer false.
GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

// Rebuilds the hints from both limits on every call. A limit that has been cleared is simply left
// out of the mask. For example, with a 400×300 minimum and no maximum, only GDK_HINT_MIN_SIZE is
// set.
void apply_geometry(GtkWindow* window, const WindowState& state) {
  GdkGeometry geometry{};
  int hints = 0;
  if (state.min_size) {
    geometry.min_width = state.min_size->width;
    geometry.min_height = state.min_size->height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (state.max_size) {
    geometry.max_width = state.max_size->width;
    geometry.max_height = state.max_size->height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // No geometry widget is passed, so the hints apply to the window as a whole.
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// One side of a size in logical pixels: `field` of `object`, which is either the call's own
// arguments (`key` is then `field`) or the size object under `key`.
std::expected<int, std::string> pixels(const FacilityArgs& args, const nlohmann::json& object,
                                       std::string_view field, std::string_view key) {
  // Looks up `field` in `object` through a FacilityArgs that carries the call's name, so its error
  // text names the same operation.
  const nlohmann::json* value = FacilityArgs(object, args.name()).find(field);
  // For a top-level side, the side itself is reported missing. For a nested size object, the error
  // is reported against `key` (for example "size") and names the missing side.
  if (value == nullptr) {
    return std::unexpected(key == field ? args.missing(key)
                                        : args.error(key, "a size is missing required key " + std::string(field)));
  }
  if (!value->is_number()) return std::unexpected(args.mismatch(key, *value, "a number"));
  const double number = value->get<double>();
  // The test is written negated, so a value that compares false both ways (a NaN) fails as well.
  if (!(number >= 1 && number <= 100000)) {
    return std::unexpected(args.error(key, "width and height must lie between 1 and 100000"));
  }
  // Rounds half away from zero, so 799.5 becomes 800. The range check above keeps the result well
  // inside an int.
  return static_cast<int>(std::lround(number));
}

// An empty `key` means `object` is the call's own arguments, and each side's error then names
// "width" or "height". Otherwise every error names `key`.
std::expected<Size, std::string> take_size(const FacilityArgs& args, const nlohmann::json& object,
                                           std::string_view key) {
  // The call's own arguments (no key) count as none when they are not an object.
  if (!key.empty() && !object.is_object()) {
    return std::unexpected(args.mismatch(key, object, "an object with width and height"));
  }
  auto width = pixels(args, object, "width", key.empty() ? "width" : key);
  if (!width) return std::unexpected(width.error());
  auto height = pixels(args, object, "height", key.empty() ? "height" : key);
  if (!height) return std::unexpected(height.error());
  return Size{*width, *height};
}

// {"size": {...}} or {"size": null}: none clears the limit.
std::expected<std::optional<Size>, std::string> take_limit(const FacilityArgs& args) {
  // An absent or null "size" gives an empty optional, which the caller stores to clear that limit.
  const nlohmann::json* value = args.find("size");
  if (value == nullptr || value->is_null()) return std::optional<Size>();
  // Passing "size" as the key makes errors name "size" rather than the inner side.
  auto size = take_size(args, *value, "size");
  if (!size) return std::unexpected(size.error());
  return std::optional<Size>(*size);
}

// The monitor whose area holds the point (device pixels), or none. Compared as floating point,
// so a point far off every screen is simply outside them all. (GDK's own look-up answers the
// nearest monitor for a point outside every one.)
GdkMonitor* monitor_at(GtkWindow* window, double x, double y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // Monitors are checked in display order, and where areas overlap the first match wins.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

// The minimum is applied before the maximum, so if the minimum exceeds the maximum, the maximum
// wins. With min 500, max 400 and a size of 300, the result is 500, then 400.
Size clamp_to_limits(Size size, const WindowState& state) {
  if (state.min_size) {
    size.width = std::max(size.width, state.min_size->width);
    size.height = std::max(size.height, state.min_size->height);
  }
  if (state.max_size) {
    size.width = std::min(size.width, state.max_size->width);
    size.height = std::min(size.height, state.max_size->height);
  }
  return size;
}

// Chooses by GTK's current maximised state, whatever the window's resizability.
void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

using Action = void (*)(GtkWindow*);

// An operation that takes no arguments and answers null.
void add_action(FacilityRegistry& registry, std::string key, Action action) {
  // The action runs on the calling window, and the reply is null even when the action did nothing
  // (center without a monitor, a drag without a held press).
  registry.add(std::move(key), [action](const nlohmann::json&, Caller& caller, Reply reply) {
    action(caller.window);
    reply.ok("null");
  });
}

using Query = nlohmann::json (*)(GtkWindow*);

// Queries ignore the call's arguments; whatever they return is serialised as the answer.
void add_query(FacilityRegistry& registry, std::string key, Query query) {
  registry.add(std::move(key), [query](const nlohmann::json&, Caller& caller, Reply reply) {
    reply.ok(json_dump(query(caller.window)));
  });
}

// The key is captured to name the operation in errors. The setter is not called if "value" fails
// the boolean check.
void add_flag(FacilityRegistry& registry, std::string key, void (*set)(GtkWindow*, bool)) {
  registry.add(key, [key, set](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, key);
    auto value = args.boolean("value");
    if (!value) return reply.fail(value.error());
    set(caller.window, *value);
    reply.ok("null");
  });
}

// The pointer-to-member chooses which limit to set, so min and max share one handler.
void add_limit(FacilityRegistry& registry, std::string key, std::optional<Size> WindowState::*field) {
  registry.add(key, [key, field](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, key);
    auto limit = take_limit(args);
    if (!limit) return reply.fail(limit.error());
    WindowState& state = state_of(caller.window);
    // Stored before apply_geometry, so the new value is sent together with the other limit already
    // in place.
    state.*field = *limit;
    apply_geometry(caller.window, state);
    reply.ok("null");
  });
}

// Centres the window's frame in the monitor's work area, not its full geometry.
void center(GtkWindow* window) {
  GdkMonitor* monitor = monitor_of(window);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const WindowState& state = state_of(window);
  Size size{};
  // A resize that has not been confirmed yet is the size the window will get, clamped by the
  // geometry hints. For example, set_size of 300 wide with a minimum of 400 centres a 400-wide
  // window.
  if (state.pending_size) {
    size = clamp_to_limits(*state.pending_size, state);
  } else {
    gtk_window_get_size(window, &size.width, &size.height);
  }
  // An undecorated window's frame is its content; a decorated one also has the frame's extents.
  int frame_width = size.width;
  int frame_height = size.height;
  // Frame extents count only for a decorated, mapped window; otherwise the content size is used as
  // the frame.
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
      gdk_window != nullptr && gtk_window_get_decorated(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    // The border is the frame's width minus the GdkWindow's width, clamped at zero.
    frame_width += std::max(0, frame.width - gdk_window_get_width(gdk_window));
    frame_height += std::max(0, frame.height - gdk_window_get_height(gdk_window));
  }
  // With a work area at x 0 and width 1920 and a frame 800 wide, x = 0 + 1120 / 2 = 560. Odd
  // remainders are dropped by integer division.
  gtk_window_move(window, area.x + (area.width - frame_width) / 2,
                  area.y + (area.height - frame_height) / 2);
}

// Moves the window with the pointer that is still pressed on its view. A press that already
// ended (the page's message came late) or the second press of a double click starts nothing:
// a move begun then would stick to the pointer, or would swallow the release that the page's
// double-click handler (its maximise toggle) waits for.
void start_dragging(GtkWindow* window) {
  WindowState& state = state_of(window);
  if (!state.button_down || state.last_press == nullptr) return;
  // Any press type other than a single press, such as GDK_2BUTTON_PRESS, starts nothing.
  if (state.last_press->type != GDK_BUTTON_PRESS) return;
  const GdkEventButton& press = state.last_press->button;
  // Root coordinates are screen coordinates, truncated to whole pixels.
  gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  // The window manager (or GDK's own move) takes the release; the press is used up.
  state.button_down = false;
}

// GTK's logical content size times the window's scale.
nlohmann::json inner_size(GtkWindow* window) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const int scale = scale_of(window);
  return size_json(width * scale, height * scale);
}

// An unmapped window has no frame yet, so the inner size is answered instead.
nlohmann::json outer_size(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return inner_size(window);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int scale = scale_of(window);
  return size_json(frame.width * scale, frame.height * scale);
}

// Once mapped, this is the screen origin of the GdkWindow (the content); before that, it is the
// position GTK reports for the window.
nlohmann::json inner_position(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gdk_window_get_origin(gdk_window, &x, &y);
  } else {
    gtk_window_get_position(window, &x, &y);
  }
  const int scale = scale_of(window);
  return point_json(x * scale, y * scale);
}

// Once mapped, this is the top-left of the frame; before that, it is the same GTK position that
// inner_position falls back to.
nlohmann::json outer_position(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(window, &x, &y);
  }
  const int scale = scale_of(window);
  return point_json(x * scale, y * scale);
}

// Dark if the settings prefer a dark theme or the theme name ends in "-dark"; light otherwise,
// including when there is no name.
nlohmann::json theme(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const bool dark = prefer_dark || (name != nullptr && g_str_has_suffix(name, "-dark"));
  // g_object_get hands back its own copy of the string, which is freed once checked.
  g_free(name);
  return dark ? "dark" : "light";
}

// Lists, in GTK's toplevel order, the label of every toplevel that has state with a non-empty
// label. The calling window plays no part.
nlohmann::json all_windows(GtkWindow*) {
  nlohmann::json labels = nlohmann::json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    if (const WindowState* state = find_state(GTK_WINDOW(it->data)); state != nullptr && !state->label.empty()) {
      labels.push_back(state->label);
    }
  }
  // Frees only the list; the windows themselves are not released.
  g_list_free(toplevels);
  return labels;
}

// The pointer's logical screen position times the calling window's scale. It answers (0, 0) when
// there is no seat or pointer.
nlohmann::json cursor_position(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0;
  int y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = scale_of(window);
  return point_json(x * scale, y * scale);
}

// One entry per monitor in display order, each built by monitor_json.
nlohmann::json available_monitors(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  nlohmann::json monitors = nlohmann::json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

}  // namespace

void register_window_facilities(FacilityRegistry& registry) {
  // Runs for each new window. The window is passed to the handlers as plain user data, with no
  // reference added.
  registry.add_window_hook([](GtkWindow* window, WebKitWebView* view, const std::string& label) {
    state_of(window).label = label;
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), window);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), window);
    // Needed so that on_configure can clear pending_size once a resize lands.
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), window);
  });

  // Changes.
  add_action(registry, "window:center", center);
  registry.add("window:close", [](const nlohmann::json&, Caller& caller, Reply reply) {
    // Answered first: the page that asked is gone once the window is.
    reply.ok("null");
    gtk_window_close(caller.window);
  });
  add_action(registry, "window:maximize", [](GtkWindow* w) { gtk_window_maximize(w); });
  add_action(registry, "window:unmaximize", [](GtkWindow* w) { gtk_window_unmaximize(w); });
  add_action(registry, "window:minimize", [](GtkWindow* w) { gtk_window_iconify(w); });
  add_action(registry, "window:toggle_maximize", toggle_maximize);
  // Unlike window:toggle_maximize, this does nothing for a window that is not resizable.
  add_action(registry, "window:internal_toggle_maximize", [](GtkWindow* w) {
    if (gtk_window_get_resizable(w)) toggle_maximize(w);
  });
  add_action(registry, "window:show", [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  add_action(registry, "window:start_dragging", start_dragging);
  add_flag(registry, "window:set_resizable", [](GtkWindow* w, bool value) {
    gtk_window_set_resizable(w, value ? TRUE : FALSE);
  });
  // Records the request before asking GDK, so is_always_on_top answers it before the window
  // manager updates the state flag.
  add_flag(registry, "window:set_always_on_top", [](GtkWindow* w, bool value) {
    state_of(w).keep_above = value;
    gtk_window_set_keep_above(w, value ? TRUE : FALSE);
  });
  // The width and height sit directly in the call's arguments, hence the empty key.
  registry.add("window:set_size", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "window:set_size");
    auto size = take_size(args, json, "");
    if (!size) return reply.fail(size.error());
    WindowState& state = state_of(caller.window);
    // Set before the resize, so a center that follows uses the new size.
    state.pending_size = *size;
    // No clamping is done here; the geometry hints from set_min_size and set_max_size limit the
    // result.
    gtk_window_resize(caller.window, size->width, size->height);
    reply.ok("null");
  });
  add_limit(registry, "window:set_min_size", &WindowState::min_size);
  add_limit(registry, "window:set_max_size", &WindowState::max_size);

  // Queries.
  add_query(registry, "window:inner_size", inner_size);
  add_query(registry, "window:outer_size", outer_size);
  add_query(registry, "window:inner_position", inner_position);
  add_query(registry, "window:outer_position", outer_position);
  // The scale is sent as a number with a fraction part, as monitor_json does.
  add_query(registry, "window:scale_factor",
            [](GtkWindow* w) { return nlohmann::json(static_cast<double>(scale_of(w))); });
  add_query(registry, "window:theme", theme);
  add_query(registry, "window:title", [](GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    // A window without a title answers an empty string.
    return nlohmann::json(title != nullptr ? title : "");
  });
  add_query(registry, "window:all_windows", all_windows);
  add_query(registry, "window:available_monitors", available_monitors);
  // Before the window is realized this can be the primary or the first monitor, following
  // monitor_of.
  add_query(registry, "window:current_monitor", [](GtkWindow* w) { return monitor_json(monitor_of(w)); });
  // Answers null when the display names no primary monitor.
  add_query(registry, "window:primary_monitor", [](GtkWindow* w) {
    return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w))));
  });
  // x and y are device pixels. A point on no monitor answers null, unlike GDK's nearest-monitor
  // look-up.
  registry.add("window:monitor_from_point", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "window:monitor_from_point");
    auto x = args.number("x");
    if (!x) return reply.fail(x.error());
    auto y = args.number("y");
    if (!y) return reply.fail(y.error());
    reply.ok(json_dump(monitor_json(monitor_at(caller.window, *x, *y))));
  });
  add_query(registry, "window:cursor_position", cursor_position);
  // The recorded request wins; GDK's flag is read only if this window was never set.
  add_query(registry, "window:is_always_on_top", [](GtkWindow* w) {
    const std::optional<bool> set = state_of(w).keep_above;
    return nlohmann::json(set ? *set : (gdk_state(w) & GDK_WINDOW_STATE_ABOVE) != 0);
  });
  add_query(registry, "window:is_closable",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_get_deletable(w) != FALSE); });
  add_query(registry, "window:is_decorated",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_get_decorated(w) != FALSE); });
  add_query(registry, "window:is_enabled",
            [](GtkWindow* w) { return nlohmann::json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE); });
  add_query(registry, "window:is_focused",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_is_active(w) != FALSE); });
  add_query(registry, "window:is_fullscreen", [](GtkWindow* w) {
    return nlohmann::json((gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  });
  // GTK 3 has no per-window switch for these two; the window manager always offers them for a
  // resizable window.
  add_query(registry, "window:is_maximizable",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_get_resizable(w) != FALSE); });
  // Answers true for every window.
  add_query(registry, "window:is_minimizable", [](GtkWindow*) { return nlohmann::json(true); });
  add_query(registry, "window:is_maximized",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_is_maximized(w) != FALSE); });
  add_query(registry, "window:is_minimized", [](GtkWindow* w) {
    return nlohmann::json((gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  });
  add_query(registry, "window:is_resizable",
            [](GtkWindow* w) { return nlohmann::json(gtk_window_get_resizable(w) != FALSE); });
  add_query(registry, "window:is_visible",
            [](GtkWindow* w) { return nlohmann::json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); });

  // Web views: each window shows one, under the window's label, filling it.
  add_query(registry, "webview:all_webviews", [](GtkWindow* w) {
    // Builds one entry per labelled window, with the window's label used for both the view and its
    // window.
    nlohmann::json views = nlohmann::json::array();
    for (const nlohmann::json& label : all_windows(w)) views.push_back({{"label", label}, {"windowLabel", label}});
    return views;
  });
  registry.add("webview:position", [](const nlohmann::json&, Caller& caller, Reply reply) {
    int x = 0;
    int y = 0;
    // The view's top-left in window coordinates. If GTK cannot translate (widgets not realized), x
    // and y stay 0.
    gtk_widget_translate_coordinates(GTK_WIDGET(caller.view), GTK_WIDGET(caller.window), 0, 0, &x, &y);
    const int scale = scale_of(caller.window);
    reply.ok(json_dump(point_json(x * scale, y * scale)));
  });
  registry.add("webview:size", [](const nlohmann::json&, Caller& caller, Reply reply) {
    const int scale = scale_of(caller.window);
    // The view's allocated size times the window's scale; it is zero before allocation.
    reply.ok(json_dump(size_json(gtk_widget_get_allocated_width(GTK_WIDGET(caller.view)) * scale,
                                 gtk_widget_get_allocated_height(GTK_WIDGET(caller.view)) * scale)));
  });
  // The developer tools exist only where the build turned them on (the window-test build); in
  // the program as shipped the toggle does nothing.
  registry.add("webview:internal_toggle_devtools", [](const nlohmann::json&, Caller& caller, Reply reply) {
    if (webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(caller.view))) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(caller.view);
      // An inspector with a web view is treated as open and is closed; otherwise it is shown.
      if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    }
    reply.ok("null");
  });
}

}  // namespace twinsift::platform
