#include <memory>

#include "app_config.hpp"
#include "platform/facilities/facilities_internal.hpp"
#include "platform/grants.hpp"

namespace twinsift::platform {
namespace {

struct PixbufRef {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

}  // namespace

void install_default_window_icon() {
  const config::WindowIcon icon = config::default_window_icon();
  // No destroy function: the pixels are constant data of the program and outlive every pixbuf.
  std::unique_ptr<GdkPixbuf, PixbufRef> pixbuf(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      nullptr, nullptr));
  gtk_window_set_default_icon(pixbuf.get());  // GTK keeps its own reference
}

void register_facilities(FacilityRegistry& registry, Runtime& runtime, actions::PartialCopies& copies) {
  const config::GrantSet& grants = config::main_window_capability();
  auto state = std::make_shared<FacilityState>(FacilityState{
      std::make_shared<const FsScope>(grants.fs_scope.allow, grants.fs_scope.deny), ResourceIds{}, &copies});
  register_window_facilities(registry);
  register_dialog_facilities(registry, state);
  register_fs_facilities(registry, state, runtime);
  register_path_facilities(registry);
  register_app_facilities(registry, state);
  register_image_facilities(registry, state, runtime);
  register_resource_facilities(registry);
  // The first window to get a view is past gtk_init; the icon then also reaches every window
  // created before it.
  auto icon_done = std::make_shared<bool>(false);
  registry.add_window_hook([icon_done](GtkWindow*, WebKitWebView*, const std::string&) {
    if (*icon_done) return;
    *icon_done = true;
    install_default_window_icon();
  });
}

}  // namespace twinsift::platform
