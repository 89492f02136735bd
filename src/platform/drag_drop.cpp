// File drops onto a window, delivered to its page as "twinsift://drag-drop" events.
//
// What GTK reports for one real drop onto a web view, in order: drag-motion, then
// drag-data-received with the URI list (WebKit asks for the data at the first motion), more
// motions, drag-leave, and only then drag-drop. So the paths are cached per drag at the first
// data, and a leave is held back until the current event has been handled: a drop that follows
// turns it into "drop", otherwise it goes out as "leave".
#include "ipc/json_writer.hpp"
#include "platform/platform.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

constexpr std::string_view kDragDropEvent = "twinsift://drag-drop";

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (char** uri = uris.get(); *uri != nullptr; ++uri) {
    GCharPtr file(g_filename_from_uri(*uri, nullptr, nullptr));
    if (file) paths.push_back(path_to_text(file.get()));
  }
  return paths;
}

}  // namespace

void Platform::send_drag_event(Window& window, std::string_view type, const std::vector<std::string>& paths, int x,
                               int y) {
  std::string payload = "{";
  json::write_key(payload, "type");
  json::write_string(payload, type);
  payload.push_back(',');
  json::write_key(payload, "paths");
  payload.push_back('[');
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) payload.push_back(',');
    json::write_string(payload, paths[i]);
  }
  payload.append("],");
  json::write_key(payload, "position");
  payload.push_back('{');
  json::write_key(payload, "x");
  payload.append(std::to_string(x)).push_back(',');
  json::write_key(payload, "y");
  payload.append(std::to_string(y)).append("}}");
  deliver_event(std::string(kDragDropEvent), std::move(payload), window.label);
}

void Platform::connect_drag_drop(Window& window) {
  // Drops a held "leave" for `drag`: a motion or a drop that follows it means the drag never left.
  static constexpr auto cancel_pending_leave = [](Window& w, GdkDragContext* drag) {
    if (auto held = w.pending_leave.find(drag); held != w.pending_leave.end()) {
      g_source_remove(held->second);
      w.pending_leave.erase(held);
    }
  };
  g_signal_connect(window.view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     // Back over the view before the leave went out: the drag never left.
                     cancel_pending_leave(*w, drag);
                     if (auto cached = w->drag_paths.find(drag); cached != w->drag_paths.end()) {
                       w->platform->send_drag_event(*w, "over", cached->second, x, y);
                     }
                     return FALSE;  // WebKit still runs the page's own drag events
                   }),
                   &window);
  g_signal_connect(window.view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gint x, gint y, GtkSelectionData* selection,
                                  guint, guint, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     auto paths = paths_of(selection);
                     const bool first = !w->drag_paths.contains(drag);
                     w->drag_paths[drag] = paths;
                     if (first) w->platform->send_drag_event(*w, "enter", paths, x, y);
                   }),
                   &window);
  g_signal_connect(window.view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, guint, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (!w->drag_paths.contains(drag) || w->pending_leave.contains(drag)) return;
                     struct Held {
                       Window* window;
                       GdkDragContext* drag;
                     };
                     const guint source = g_idle_add_full(
                         G_PRIORITY_DEFAULT,
                         [](gpointer held_data) -> gboolean {
                           auto* held = static_cast<Held*>(held_data);
                           Window* hw = held->window;
                           hw->pending_leave.erase(held->drag);
                           hw->drag_paths.erase(held->drag);
                           hw->platform->send_drag_event(*hw, "leave", {}, 0, 0);
                           return G_SOURCE_REMOVE;
                         },
                         new Held{w, drag}, [](gpointer held_data) { delete static_cast<Held*>(held_data); });
                     w->pending_leave[drag] = source;
                   }),
                   &window);
  g_signal_connect(window.view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     cancel_pending_leave(*w, drag);
                     if (auto cached = w->drag_paths.find(drag); cached != w->drag_paths.end()) {
                       w->platform->send_drag_event(*w, "drop", cached->second, x, y);
                       w->drag_paths.erase(cached);
                     }
                     return FALSE;  // WebKit still delivers the DOM drop
                   }),
                   &window);
}

}  // namespace twinsift::platform
