#include "platform/icons/file_icon.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace twinsift::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SourceUnref {
  void operator()(GSource* source) const noexcept { g_source_unref(source); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

enum class PathKind { File, Folder };

// What the caller found out about the path, and what it gets back. Shared between the caller and
// the main-context callback, so a caller that gives up never leaves the callback a dangling job.
struct DrawJob {
  GObjectPtr<GIcon> icon;
  PathKind kind = PathKind::File;
  int edge = 0;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<SystemIcon> result;
};

GtkIconInfo* find_in_theme(GtkIconTheme* theme, GIcon* icon, PathKind kind, int edge) {
  if (GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, icon, edge, GTK_ICON_LOOKUP_FORCE_SIZE)) {
    return info;
  }
  // A content type that the theme does not know gets the generic picture the file manager falls
  // back to.
  const char* generic = kind == PathKind::Folder ? "folder" : "text-x-generic";
  return gtk_icon_theme_lookup_icon(theme, generic, edge, GTK_ICON_LOOKUP_FORCE_SIZE);
}

// Cairo's ARGB32 is premultiplied already, one native-endian 32-bit word a pixel; the pages
// want the bytes red, green, blue, alpha.
SystemIcon to_rgba(cairo_surface_t* surface, int edge) {
  SystemIcon icon;
  icon.width = static_cast<std::uint32_t>(edge);
  icon.height = static_cast<std::uint32_t>(edge);
  icon.rgba.resize(static_cast<std::size_t>(edge) * static_cast<std::size_t>(edge) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::size_t out = 0;
  for (int y = 0; y < edge; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < edge; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      icon.rgba[out++] = static_cast<std::uint8_t>(pixel >> 16);
      icon.rgba[out++] = static_cast<std::uint8_t>(pixel >> 8);
      icon.rgba[out++] = static_cast<std::uint8_t>(pixel);
      icon.rgba[out++] = static_cast<std::uint8_t>(pixel >> 24);
    }
  }
  return icon;
}

// Main thread only: the icon theme and GDK belong to it.
std::optional<SystemIcon> draw_icon(GIcon* gicon, PathKind kind, int edge) {
  if (gdk_screen_get_default() == nullptr) return std::nullopt;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return std::nullopt;
  GObjectPtr<GtkIconInfo> info(find_in_theme(theme, gicon, kind, edge));
  if (!info) return std::nullopt;
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(info.get(), &error));
  g_clear_error(&error);
  if (!pixbuf) return std::nullopt;
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  if (width <= 0 || height <= 0) return std::nullopt;

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, edge, edge));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // The theme's forced size gives edge x edge; a picture that is not square still fits, centred.
  const double scale = std::min(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
  cairo_translate(cr.get(), (edge - width * scale) / 2.0, (edge - height * scale) / 2.0);
  cairo_scale(cr.get(), scale, scale);
  gdk_cairo_set_source_pixbuf(cr.get(), pixbuf.get(), 0, 0);
  cairo_paint(cr.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(surface.get());
  return to_rgba(surface.get(), edge);
}

gboolean run_draw_job(gpointer data) {
  const auto& job = *static_cast<std::shared_ptr<DrawJob>*>(data);
  auto result = draw_icon(job->icon.get(), job->kind, job->edge);
  {
    std::lock_guard lock(job->mutex);
    job->result = std::move(result);
    job->done = true;
  }
  job->finished.notify_all();
  return G_SOURCE_REMOVE;
}

void release_draw_job(gpointer data) { delete static_cast<std::shared_ptr<DrawJob>*>(data); }

// True when no thread holds the default context, so nothing would ever run a queued callback.
bool nobody_runs_main_context(GMainContext* context) {
  if (!g_main_context_acquire(context)) return false;
  g_main_context_release(context);
  return true;
}

}  // namespace

std::optional<SystemIcon> lookup_file_icon(const std::string& path, int edge) {
  if (edge <= 0) return std::nullopt;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;

  // GIO is thread-safe: the content type and its icon are found on the caller's thread.
  GObjectPtr<GFile> file(g_file_new_for_path(resolved.get()));
  GError* error = nullptr;
  GObjectPtr<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, &error));
  g_clear_error(&error);
  if (!info) return std::nullopt;
  GIcon* icon = g_file_info_get_icon(info.get());
  if (icon == nullptr) return std::nullopt;

  auto job = std::make_shared<DrawJob>();
  job->icon.reset(G_ICON(g_object_ref(icon)));
  job->kind = S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
  job->edge = edge;

  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return draw_icon(job->icon.get(), job->kind, edge);
  if (nobody_runs_main_context(context)) return std::nullopt;

  // An idle source rather than g_main_context_invoke: invoke runs the callback on the calling
  // thread whenever that thread manages to acquire the default context, which would put the
  // icon theme on a pool thread the moment the loop pauses or ends.
  std::unique_ptr<GSource, SourceUnref> source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run_draw_job, new std::shared_ptr<DrawJob>(job), release_draw_job);
  g_source_attach(source.get(), context);

  std::unique_lock lock(job->mutex);
  // The loop may end while the job waits (the program quits); checking now and then whether
  // anyone still runs the context keeps a pool thread from waiting for ever.
  while (!job->finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return job->done; })) {
    lock.unlock();
    const bool abandoned = nobody_runs_main_context(context);
    lock.lock();
    if (abandoned && !job->done) {
      g_source_destroy(source.get());
      return std::nullopt;
    }
  }
  return std::move(job->result);
}

}  // namespace twinsift::platform
