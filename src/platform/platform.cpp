#include "platform/platform.hpp"

#include <cairo.h>
#include <glib-unix.h>

#include <csignal>

#include "platform/main_loop.hpp"
#include "platform/payload_room.hpp"

namespace twinsift::platform {
namespace {


#ifdef TWINSIFT_AUTOMATION
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

// Transparent windows paint nothing of their own: the page decides every pixel.
gboolean clear_to_transparent(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// Only the program's own pages may be shown; a link or a dropped file must not navigate away.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  const bool ours = target.starts_with(kPageOrigin) &&
                    (target.size() == kPageOrigin.size() || target[kPageOrigin.size()] == '/');
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Ctrl+Q quits from any window, the Linux stand-in for a Quit menu item.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  if ((event->state & GDK_CONTROL_MASK) != 0 && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    static_cast<Platform*>(data)->quit();
    return TRUE;
  }
  return FALSE;
}

// A kill that can be caught (the session ending, Ctrl+C in a terminal) ends the program the
// way Quit does, so that what run() does after the loop still happens.
gboolean on_end_signal(gpointer data) {
  static_cast<Platform*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void WindowHandle::close() const {
  post([platform = platform_, label = label_] {
    if (auto p = platform.lock()) p->close_window(label);
  });
}

void WindowHandle::show() const {
  post([platform = platform_, label = label_] {
    if (auto p = platform.lock()) p->show_window(label);
  });
}

std::shared_ptr<Platform> Platform::create(AppContext context, FacilityRegistry facilities,
                                           CommandContext& commands) {
  std::shared_ptr<Platform> platform(new Platform(std::move(context), std::move(facilities), commands));
  platform->setup_context();
  platform->register_event_facilities();
  return platform;
}

Platform::Platform(AppContext context, FacilityRegistry facilities, CommandContext& commands)
    : context_(std::move(context)), facilities_(std::move(facilities)), commands_(commands) {}

Platform::~Platform() {
  // Commands still running may send events: they no longer wait for pages that are gone.
  payload_room_->open();
  if (flush_source_ != 0) g_source_remove(flush_source_);
  for (auto& [label, window] : windows_) {
    for (auto& [drag, source] : window->pending_leave) g_source_remove(source);
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    g_signal_handlers_disconnect_by_data(window->content.get(), window.get());
  }
}

void Platform::setup_context() {
  // Ephemeral: the program keeps nothing between runs, and WebKit would otherwise write caches
  // and local storage below HOME.
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // No security-manager flags: "local" breaks same-origin fetch and "no-access" gives the pages
  // a null origin; unflagged, 'self' matches app://localhost and the policy holds.
  webkit_web_context_register_uri_scheme(web_context_.get(), "app", &Platform::on_scheme_request, this, nullptr);

  settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // Without accelerated compositing a view that loaded while hidden paints within about 100 ms
  // of being shown instead of 330-480 ms, which shortens the gap at the splash hand-over.
  webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings_.get(), kAutomation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), kAutomation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);

#ifdef TWINSIFT_AUTOMATION
  setup_automation();
#endif
}

std::expected<void, std::string> Platform::create_windows() {
  for (const auto& config : context_.config.windows) {
    if (auto created = create_window(config); !created) return created;
  }
  return {};
}

std::expected<void, std::string> Platform::create_window(const config::WindowConfig& config) {
  const std::string path = page_path(config.url);
  if (find_asset(context_.assets, path) == nullptr) {
    return std::unexpected("window \"" + config.label + "\": no page " + path + " among the compiled-in assets");
  }
  if (windows_.contains(config.label)) {
    return std::unexpected("window \"" + config.label + "\" is configured twice");
  }

  auto entry = std::make_unique<Window>();
  Window& window = *entry;
  window.platform = this;
  window.id = next_window_id_++;
  window.label = config.label;
  window.emitter = make_emitter(config.label);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window.window = GTK_WINDOW(widget);
  if (!config.title.empty()) gtk_window_set_title(window.window, config.title.c_str());
  gtk_window_set_default_size(window.window, config.width, config.height);
  gtk_window_set_resizable(window.window, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window.window, config.decorations ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(window.window, GTK_WIN_POS_CENTER);
  // Every other setting keeps GTK's default for both windows: a normal window that the task
  // switcher lists, that takes the focus and that the window manager may minimise and close.
  if (config.always_on_top) gtk_window_set_keep_above(window.window, TRUE);
  if (config.transparent) {
    // The visual must be chosen before the window is realized; without a compositor the
    // transparent pixels show black, which is the X server's business, not ours.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(clear_to_transparent), nullptr);
  }

  // One content manager per view, so that a message tells which window sent it.
  window.content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  connect_channel(window);

  window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings",
                                             settings_.get(), "user-content-manager", window.content.get(),
                                             "is-controlled-by-automation", kAutomation ? TRUE : FALSE, nullptr));
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window.view, &clear);
  }
  if (config.visible) {
    hold_until_painted(window, config.width, config.height);
  } else {
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(window.view));
  }

  g_signal_connect(window.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // window.close() and WebDriver's close come here; without it the window would stay.
  g_signal_connect(window.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(data)->window));
                   }),
                   &window);
  // A new document starts without listeners and without answers waiting for the old one.
  g_signal_connect(window.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* w = static_cast<Window*>(data);
                     w->listeners.clear();
                     reset_downlink(*w);
                     w->platform->replies_.drop_owner(w->id);
                   }),
                   &window);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->platform->forget_window(w);
                   }),
                   &window);
  connect_drag_drop(window);
  for (const auto& hook : facilities_.window_hooks()) hook(window.window, window.view, window.label);

  const std::string uri = std::string(kPageOrigin) + path;
  webkit_web_view_load_uri(window.view, uri.c_str());
  gtk_widget_show(GTK_WIDGET(window.view));

  windows_.emplace(config.label, std::move(entry));
  return {};
}

Platform::Window* Platform::window_by_label(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Platform::Window* Platform::window_by_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

Platform::Window* Platform::window_by_id(std::uint64_t id) {
  for (auto& [label, window] : windows_) {
    if (window->id == id) return window.get();
  }
  return nullptr;
}

void Platform::forget_window(Window* window) {
  for (auto& [drag, source] : window->pending_leave) g_source_remove(source);
  window->pending_leave.clear();
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->content.get(), window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  replies_.drop_owner(window->id);
  // A window closed before its page painted takes its view, still held offscreen, with it.
  drop_held(*window);
  const auto it = windows_.find(window->label);
  if (it == windows_.end()) return;
  // GTK is still inside this window's destruction: free our record once it has finished.
  post([owned = std::shared_ptr<Window>(std::move(it->second))] {});
  windows_.erase(it);
  if (windows_.empty()) quit();
}

std::optional<WindowHandle> Platform::find_window(std::string_view label) {
  if (window_by_label(label) == nullptr) return std::nullopt;
  return WindowHandle(weak_from_this(), std::string(label));
}

void Platform::close_window(std::string_view label) {
  Window* window = window_by_label(label);
  if (window == nullptr) return;
  // GTK ignores a close request for a window that has never been shown. A splash still held
  // until its page paints (a busy machine) would then appear after the hand-over and stay for
  // good, and the program would not end with its main window; such a window goes at once.
  if (!gtk_widget_get_realized(GTK_WIDGET(window->window))) {
    gtk_widget_destroy(GTK_WIDGET(window->window));
    return;
  }
  gtk_window_close(window->window);
}

void Platform::show_window(std::string_view label) {
  if (Window* window = window_by_label(label)) {
    gtk_widget_show(GTK_WIDGET(window->window));
    gtk_window_present(window->window);
  }
}

void Platform::run_loop() {
  if (windows_.empty()) return;
  // The sources stay after the loop: a second signal while the program ends is then only
  // noted, and does not cut short what run() does last.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, on_end_signal, this);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  // What is still posted to the loop is never sent: senders must not wait for it.
  payload_room_->open();
}

void Platform::quit() {
  if (loop_running_) gtk_main_quit();
}

}  // namespace twinsift::platform
