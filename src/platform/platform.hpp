// The platform layer: the web context, the windows and their web views, the app: scheme, the
// page channel, events to the pages and file drops. One object per process, created and used on
// the GTK main thread; only post() and the handles below may be used from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_config.hpp"
#include "commands/command_call.hpp"
#include "platform/asset_table.hpp"
#include "platform/facility.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/reply_store.hpp"

namespace twinsift::platform {

class PayloadRoom;

/// The origin of the program's own pages: the app: scheme on its one host.
inline constexpr std::string_view kPageOrigin = "app://localhost";

/// What the platform is built from: the compiled-in configuration and page assets.
/// The application context: configuration, package information, grants, window icon and the
/// compiled-in pages, built once by run() and read-only afterwards.
using AppContext = config::AppContext<std::span<const Asset>>;

class Platform;

/// A window looked up by label, usable from any thread: requests are posted to the main loop
/// and carried out there in the order sent. A window that is gone by then is left alone.
class WindowHandle {
 public:
  WindowHandle(std::weak_ptr<Platform> platform, std::string label)
      : platform_(std::move(platform)), label_(std::move(label)) {}
  /// Asks the window to close (as if the user closed it). Any thread.
  void close() const;
  /// Shows the window and brings it to the front. Any thread.
  void show() const;
  const std::string& label() const { return label_; }

 private:
  std::weak_ptr<Platform> platform_;
  std::string label_;
};

class Platform : public std::enable_shared_from_this<Platform> {
 public:
  /// Builds the web context, registers the app: scheme, the page channel's own facility
  /// operations (event:listen, event:unlisten) and takes `facilities` over. Call after
  /// gtk_init, on the main thread. Never fails.
  static std::shared_ptr<Platform> create(AppContext context, FacilityRegistry facilities,
                                          CommandContext& commands);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  /// Creates every window of the configuration, in list order, loading its page; shows those
  /// configured visible. Fails with a text (and creates no further window) when a window's page
  /// is not among the compiled-in assets. Main thread, once.
  std::expected<void, std::string> create_windows();

  /// The window with `label`, or none when no such window exists (now). Main thread.
  std::optional<WindowHandle> find_window(std::string_view label);

  /// Runs the main loop until the last window has closed, quit() was called or the process
  /// was sent SIGINT, SIGTERM or SIGHUP. Main thread.
  void run_loop();
  /// Ends the main loop. Main thread.
  void quit();

  /// Hands an event to every page that listens for `event`. When `target` is given, only the
  /// page of that window receives it. Main thread (the emitters post here).
  void deliver_event(std::string event, std::string payload_json,
                     std::optional<std::string> target = std::nullopt);

  // Main-thread operations of window handles.
  void close_window(std::string_view label);
  void show_window(std::string_view label);

 private:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::optional<std::string> target;
  };
  struct PendingEvent {
    std::string event;
    std::shared_ptr<const std::string> payload;  // held once for every page that hears it
    std::optional<std::size_t> call_length;  // event_call_length(*payload), found by the sender
    std::optional<std::string> target;
    std::uint64_t kept = 0;  // a kept event's number (0: not kept), kept by the page of `keeper`
    std::string keeper;
  };
  // The events on their way to one page (events.cpp): queued in order, and sent as scripts of
  // bounded size of which only a few are evaluating or waiting to be evaluated at a time, so that
  // frames and the answers to small calls pass between them. A payload heard by several pages is
  // held once. Main thread only.
  struct Downlink {
    struct Outgoing {
      std::string event;
      std::shared_ptr<const std::string> payload;
      std::optional<std::size_t> call_length;
      std::uint64_t kept = 0;  // 0: this page does not keep it
    };
    std::uint64_t generation = 0;  // a new document starts a new downlink
    std::deque<Outgoing> queue;
    unsigned in_flight = 0;  // deliveries sent whose evaluation has not been reported yet
    std::vector<std::move_only_function<void()>> when_idle;  // answers that wait for the events before them
    bool idle() const { return queue.empty() && in_flight == 0; }
  };
  // One window and its web view. Addresses are stable (held by unique_ptr) because GTK
  // callbacks carry them as user data.
  struct Window {
    Platform* platform = nullptr;
    std::uint64_t id = 0;  // never reused, unlike pointers; owns the stored replies
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view = nullptr;  // owned by `window`
    GObjectPtr<WebKitUserContentManager> content;
    std::shared_ptr<EventEmitter> emitter;
    std::vector<Listener> listeners;
    std::map<GdkDragContext*, std::vector<std::string>> drag_paths;  // cached at the first motion
    std::map<GdkDragContext*, guint> pending_leave;  // leave events held back for a drop
    GtkWidget* holder = nullptr;  // the offscreen window the view paints in before it is shown
    guint paint_timeout = 0;      // shows the window should its page never report a frame
    Downlink downlink;
  };
  class WindowEmitter;
  std::shared_ptr<EventEmitter> make_emitter(std::string label);
  // The room of the payloads that back-end threads send (events.cpp), made on the main thread.
  static std::shared_ptr<PayloadRoom> make_payload_room();
#ifdef TWINSIFT_AUTOMATION
  void setup_automation();
#endif

  Platform(AppContext context, FacilityRegistry facilities, CommandContext& commands);
  void setup_context();
  void register_event_facilities();

  std::expected<void, std::string> create_window(const config::WindowConfig& config);
  Window* window_by_label(std::string_view label);
  Window* window_by_view(WebKitWebView* view);
  Window* window_by_id(std::uint64_t id);
  void forget_window(Window* window);

  // First paint (first_paint.cpp): a window visible from the start is mapped once its page has
  // painted. Main thread only.
  void hold_until_painted(Window& window, int width, int height);
  void show_held(Window& window);
  void drop_held(Window& window);

  // Channel (channel.cpp).
  /// A message's reply slot and the JavaScript context WebKit delivered the message in, where its
  /// answer value is made. Main thread only.
  struct PendingReply {
    ScriptReplyPtr slot;
    GObjectPtr<JSCContext> context;
  };
  /// Registers the channel's message handler and its page-side bridge on the window's content
  /// manager. Main thread, once per window.
  void connect_channel(Window& window);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  /// `origin` is the origin of the document that posted `text` ("app://localhost" for ours);
  /// `text` is the call's JSON text, or the failure that reading the message already met.
  void handle_message(Window& window, std::string origin, std::expected<std::string, std::string> text,
                      PendingReply reply);
  Reply make_reply(const Window& window, PendingReply reply);
  void answer(std::uint64_t window_id, PendingReply reply, bool ok, std::string text);
  void answer_pieces(std::uint64_t window_id, PendingReply reply, std::string pieces, Reply::FullText full);

  // Scheme (scheme.cpp).
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  void serve(WebKitURISchemeRequest* request);

  // Events (events.cpp).
  void queue_event(PendingEvent event);
  void flush_events();
  /// Hands the window's queued events to its page while few enough deliveries are on their way.
  void pump_downlink(Window& window);
  template <auto Finish>
  static void delivered(GObject* view, GAsyncResult* result, gpointer evaluation);
  /// Runs `answer` once every event queued for the window so far has been evaluated by its page.
  void after_events(std::uint64_t window_id, std::move_only_function<void()> answer);
  /// Forgets the events on their way to the document the window is leaving.
  static void reset_downlink(Window& window);
  std::expected<std::uint64_t, std::string> listen(Window& window, const nlohmann::json& args);
  std::expected<void, std::string> unlisten(Window& window, const nlohmann::json& args);

  // Drops (drag_drop.cpp).
  void connect_drag_drop(Window& window);
  void send_drag_event(Window& window, std::string_view type, const std::vector<std::string>& paths,
                       int x, int y);

  AppContext context_;
  FacilityRegistry facilities_;
  CommandContext& commands_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::uint64_t next_window_id_ = 1;
  std::uint64_t next_listener_id_ = 1;
  std::atomic<std::uint64_t> next_kept_{1};  // numbers of kept events; any thread
  ReplyStore replies_;
  std::shared_ptr<PayloadRoom> payload_room_ = make_payload_room();
  std::vector<PendingEvent> pending_events_;
  guint flush_source_ = 0;
  bool loop_running_ = false;
};

}  // namespace twinsift::platform
