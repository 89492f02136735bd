// A window that is visible from the start (the splash) is mapped only once its page has painted.
//
// A web view draws nothing while its window is unmapped, and a window mapped before its page has
// drawn shows its bare background (black without a compositor) for up to a second or two on a
// busy machine. So the view first lives in an offscreen window of its own size, where WebKit
// lays the page out and paints it as if it were shown; once a frame with the page's pictures
// decoded has been drawn there, the view moves into its real window, which is mapped with the
// page's pixels already in the view's backing store.
#include "platform/platform.hpp"

#include <memory>

namespace twinsift::platform {
namespace {

// If the loaded page never reports a frame (a stuck script), the window is shown all the same.
// A page that never finishes loading has nothing to show; the hand-over closes its window.
constexpr guint kPaintWaitMs = 2000;

// Runs in a world of its own, so that nothing of the page's globals is touched; resolves once
// every picture is decoded and two frames have begun, the first of which has then been drawn.
constexpr const char* kAfterFirstFrame =
    "await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})));"
    "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";
constexpr const char* kPaintWorld = "twinsift-first-paint";

// Identifies the window across asynchronous callbacks, which may outlive it.
struct HeldWindow {
  std::weak_ptr<Platform> platform;
  std::string label;
};

}  // namespace

void Platform::hold_until_painted(Window& window, int width, int height) {
  GtkWidget* holder = gtk_offscreen_window_new();
  window.holder = holder;
  GtkWidget* view = GTK_WIDGET(window.view);
  // The offscreen window takes its child's requested size; the page must lay out at the size
  // it will be shown at.
  gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(holder), view);
  gtk_widget_show_all(holder);

  // Both callbacks may come after the window is gone; they find it again by its label.
  static const auto show_if_held = [](const HeldWindow& held) {
    if (auto platform = held.platform.lock()) {
      if (Window* found = platform->window_by_label(held.label)) platform->show_held(*found);
    }
  };
  static const GAsyncReadyCallback on_frame = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HeldWindow> held(static_cast<HeldWindow*>(data));
    // A failed script (its page gone) shows the window too: the timeout would do so later.
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
      g_object_unref(value);
    }
    show_if_held(*held);
  };
  static const GSourceFunc on_timeout = [](gpointer data) -> gboolean {
    const auto& held = *static_cast<HeldWindow*>(data);
    if (auto platform = held.platform.lock()) {
      if (Window* found = platform->window_by_label(held.label)) found->paint_timeout = 0;
    }
    show_if_held(held);
    return G_SOURCE_REMOVE;
  };
  static const auto on_load = [](WebKitWebView* loaded, WebKitLoadEvent event, gpointer data) {
    auto* held_window = static_cast<Window*>(data);
    if (event != WEBKIT_LOAD_FINISHED || held_window->holder == nullptr || held_window->paint_timeout != 0) return;
    const auto platform = held_window->platform->weak_from_this();
    webkit_web_view_call_async_javascript_function(loaded, kAfterFirstFrame, -1, nullptr, kPaintWorld, nullptr, nullptr,
                                                   on_frame, new HeldWindow{platform, held_window->label});
    held_window->paint_timeout =
        g_timeout_add_full(G_PRIORITY_DEFAULT, kPaintWaitMs, on_timeout, new HeldWindow{platform, held_window->label},
                           [](gpointer held) { delete static_cast<HeldWindow*>(held); });
  };
  g_signal_connect(window.view, "load-changed", G_CALLBACK(+on_load), &window);
}

void Platform::show_held(Window& window) {
  if (window.holder == nullptr) return;
  if (window.paint_timeout != 0) {
    g_source_remove(window.paint_timeout);
    window.paint_timeout = 0;
  }
  GtkWidget* view = GTK_WIDGET(window.view);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(window.holder), view);
  gtk_widget_set_size_request(view, -1, -1);
  gtk_container_add(GTK_CONTAINER(window.window), view);
  g_object_unref(view);
  gtk_widget_destroy(window.holder);
  window.holder = nullptr;
  gtk_widget_show(GTK_WIDGET(window.window));
}

void Platform::drop_held(Window& window) {
  if (window.paint_timeout != 0) {
    g_source_remove(window.paint_timeout);
    window.paint_timeout = 0;
  }
  if (window.holder != nullptr) {
    GtkWidget* holder = window.holder;
    window.holder = nullptr;
    gtk_widget_destroy(holder);
  }
}

}  // namespace twinsift::platform
