// Images: pictures decoded from bytes or a file, or given as pixels, kept as resources of the
// page that made them, whose size and pixels it can read back. Pixels are RGBA, 8 bits a sample,
// alpha not premultiplied, rows from the top. Decoding runs on the blocking pool. Main thread.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/facilities/facilities_internal.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "platform/facilities/resources.hpp"
#include "platform/gobject_ptr.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

using State = std::shared_ptr<FacilityState>;
using Made = std::expected<std::shared_ptr<Resource>, std::string>;  // what MakeResource answers

struct Image : Resource {
  Image(std::uint32_t w, std::uint32_t h, std::string pixels) : width(w), height(h), rgba(std::move(pixels)) {}
  std::uint32_t width;
  std::uint32_t height;
  std::string rgba;  // width * height * 4 bytes
};

// The largest picture kept: its pixels at most as large as the most a whole file may hold.
bool fits(std::uint64_t width, std::uint64_t height) { return width * height * 4 <= kMaxWholeFileBytes; }

std::string too_large_image_text() {
  return "image too large (over " + std::to_string(kMaxWholeFileBytes >> 20) + " MiB of pixels)";
}

// Decodes a picture in any format GdkPixbuf reads. A picture whose pixels would pass the bound
// is refused from its header, before they are allocated.
Made decode(std::string_view bytes) {
  GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  bool too_large = false;
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer data) {
                     if (fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return;
                     *static_cast<bool*>(data) = true;
                     gdk_pixbuf_loader_set_size(l, 1, 1);
                   }),
                   &too_large);
  GError* error = nullptr;
  // A failed write closes the loader itself.
  const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                            bytes.size(), &error) &&
                    gdk_pixbuf_loader_close(loader.get(), &error);
  if (!read) {
    std::string text = error != nullptr ? error->message : "the image could not be read";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  if (too_large) return std::unexpected(too_large_image_text());
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's
  if (decoded == nullptr) return std::unexpected(std::string("the image could not be read"));
  GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf) return std::unexpected(std::string("the image could not be read"));
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  std::string rgba(std::size_t{width} * height * 4, '\0');
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(rgba.data() + std::size_t{row} * width * 4, pixels + row * stride, std::size_t{width} * 4);
  }
  return std::make_shared<Image>(width, height, std::move(rgba));
}

std::expected<std::shared_ptr<Image>, std::string> image_of(const FacilityArgs& args, Caller& caller) {
  auto rid = take_resource_id(args, "rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  return find_resource<Image>(caller.view, *rid);
}

}  // namespace

void register_image_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state, Runtime& runtime) {
  ThreadPool* pool = &runtime.blocking();
  registry.add("image:new", [state, pool](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "image:new");
    auto rgba = take_bytes(args, "rgba");
    if (!rgba) return reply.fail(std::move(rgba.error()));
    auto width = args.integer("width", 1, 1 << 20);
    if (!width) return reply.fail(std::move(width.error()));
    auto height = args.integer("height", 1, 1 << 20);
    if (!height) return reply.fail(std::move(height.error()));
    if (!fits(static_cast<std::uint64_t>(*width), static_cast<std::uint64_t>(*height))) {
      return reply.fail(too_large_image_text());
    }
    make_resource(state, *pool, caller, std::move(reply),
               [rgba = std::move(*rgba), w = static_cast<std::uint32_t>(*width),
                h = static_cast<std::uint32_t>(*height), error = args.error("rgba", "expected width x height x 4 bytes")](
                   const FsScope&) mutable -> Made {
                 auto pixels = rgba();
                 if (!pixels) return std::unexpected(std::move(pixels.error()));
                 if (pixels->size() != std::size_t{w} * h * 4) return std::unexpected(error);
                 return std::make_shared<Image>(w, h, std::move(*pixels));
               });
  });
  registry.add("image:from_bytes", [state, pool](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "image:from_bytes");
    auto bytes = take_bytes(args, "bytes");
    if (!bytes) return reply.fail(std::move(bytes.error()));
    make_resource(state, *pool, caller, std::move(reply), [bytes = std::move(*bytes)](const FsScope&) mutable -> Made {
      auto data = bytes();
      if (!data) return std::unexpected(std::move(data.error()));
      return decode(*data);
    });
  });
  registry.add("image:from_path", [state, pool](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "image:from_path");
    auto path = args.text("path");
    if (!path) return reply.fail(std::move(path.error()));
    if (has_nul(*path)) return reply.fail(nul_path_text(args, "path"));
    // A file is read as fs:read_file reads it: in the scope, a regular file, within the bound.
    make_resource(state, *pool, caller, std::move(reply), [path = std::move(*path)](const FsScope& scope) -> Made {
      auto data = read_bytes(scope, path);
      if (!data) return std::unexpected(std::move(data.error()));
      return decode(*data);
    });
  });
  registry.add("image:size", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    auto image = image_of(FacilityArgs(json, "image:size"), caller);
    if (!image) return reply.fail(std::move(image.error()));
    reply.ok(json_dump(nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}}));
  });
  registry.add("image:rgba", [pool](const nlohmann::json& json, Caller& caller, Reply reply) {
    auto image = image_of(FacilityArgs(json, "image:rgba"), caller);
    if (!image) return reply.fail(std::move(image.error()));
    // Encoding a large picture takes a while; the pixels are the image's own, never changed.
    pool->spawn([image = std::move(*image), reply = std::move(reply)]() mutable {
      reply.ok(json_text(encode_base64(image->rgba)));
    });
  });
}

}  // namespace twinsift::platform
