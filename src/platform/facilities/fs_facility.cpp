// The file-system, path and application-information facilities. Every file-system path passes
// the scope first, and the operation then works on the normalised path the scope checked, so
// what was checked is what is touched. Main thread.
#include <cmath>
#include <memory>
#include <utility>

#include "app_config.hpp"
#include "platform/facilities/facilities_internal.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "platform/facilities/path_ops.hpp"

namespace twinsift::platform {
namespace {

using State = std::shared_ptr<FacilityState>;

// The path under `key`, checked against the scope.
std::expected<std::string, std::string> scoped_path(const FacilityArgs& args, const FacilityState& state,
                                                    std::string_view key) {
  auto path = args.text(key);
  if (!path) return path;
  return state.scope.check(*path);
}

template <class Op>
void add_fs(FacilityRegistry& registry, const State& state, std::string key, Op op) {
  registry.add(key, [key, state, op](const nlohmann::json& json, Caller&, Reply reply) {
    const FacilityArgs args(json, key);
    std::expected<std::string, std::string> answer = op(args, *state);
    if (answer) {
      reply.ok(std::move(*answer));
    } else {
      reply.fail(std::move(answer.error()));
    }
  });
}

std::expected<std::string, std::string> null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string("null");
}

// write_file takes its bytes as base64 text (the pages' form) or as a list of byte values.
std::expected<std::string, std::string> take_bytes(const FacilityArgs& args) {
  const nlohmann::json* data = args.find("data");
  if (data == nullptr || data->is_null()) return std::unexpected(args.missing("data"));
  if (data->is_string()) {
    auto bytes = decode_base64(data->get_ref<const std::string&>());
    if (!bytes) return std::unexpected(args.error("data", bytes.error()));
    return bytes;
  }
  if (data->is_array()) {
    std::string bytes;
    bytes.reserve(data->size());
    for (const nlohmann::json& value : *data) {
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
        return std::unexpected(args.error("data", "expected byte values 0 to 255"));
      }
      bytes.push_back(static_cast<char>(value.get<std::uint64_t>()));
    }
    return bytes;
  }
  return std::unexpected(args.mismatch("data", *data, "base64 text or a list of bytes"));
}

std::string desktop_folder() {
  // GLib reads the XDG user-dirs file and falls back to $HOME/Desktop itself; a null answer is
  // kept for systems where even that is unknown.
  const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  const std::string path =
      desktop != nullptr ? std::string(desktop) : std::string(g_get_home_dir()) + "/Desktop";
  gchar* display = g_filename_display_name(path.c_str());
  std::string text(display);
  g_free(display);
  return text;
}

template <class Op>
void add_path(FacilityRegistry& registry, std::string key, Op op) {
  registry.add(key, [key, op](const nlohmann::json& json, Caller&, Reply reply) {
    const FacilityArgs args(json, key);
    std::expected<nlohmann::json, std::string> answer = op(args);
    if (answer) {
      reply.ok(json_dump(*answer));
    } else {
      reply.fail(std::move(answer.error()));
    }
  });
}

std::expected<nlohmann::json, std::string> as_json(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return nlohmann::json(std::move(*text));
}

}  // namespace

void register_fs_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state) {
  add_fs(registry, state, "fs:write_text_file",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto contents = args.text("contents");
           if (!contents) return contents;
           auto append = args.boolean_or("append", false);
           if (!append) return std::unexpected(append.error());
           return null_or_error(
               write_bytes(*path, *contents, *append ? WriteMode::Append : WriteMode::Replace));
         });
  add_fs(registry, state, "fs:write_file",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto bytes = take_bytes(args);
           if (!bytes) return bytes;
           auto append = args.boolean_or("append", false);
           if (!append) return std::unexpected(append.error());
           return null_or_error(
               write_bytes(*path, *bytes, *append ? WriteMode::Append : WriteMode::Replace));
         });
  add_fs(registry, state, "fs:mkdir",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto recursive = args.boolean_or("recursive", false);
           if (!recursive) return std::unexpected(recursive.error());
           return null_or_error(make_folder(*path, *recursive ? Recursion::On : Recursion::Off));
         });
  add_fs(registry, state, "fs:exists",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto exists = path_exists(*path);
           if (!exists) return std::unexpected(exists.error());
           return std::string(*exists ? "true" : "false");
         });
  add_fs(registry, state, "fs:read_text_file",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto bytes = read_bytes(*path);
           if (!bytes) return bytes;
           return json_text(*bytes);
         });
  add_fs(registry, state, "fs:read_file",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto bytes = read_bytes(*path);
           if (!bytes) return bytes;
           return json_text(encode_base64(*bytes));
         });
  add_fs(registry, state, "fs:read_dir",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto entries = read_folder(*path);
           if (!entries) return std::unexpected(entries.error());
           nlohmann::json list = nlohmann::json::array();
           for (const DirEntry& entry : *entries) {
             list.push_back({{"name", entry.name},
                             {"isDirectory", entry.is_directory},
                             {"isFile", entry.is_file},
                             {"isSymlink", entry.is_symlink}});
           }
           return json_dump(list);
         });
  add_fs(registry, state, "fs:remove",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto recursive = args.boolean_or("recursive", false);
           if (!recursive) return std::unexpected(recursive.error());
           return null_or_error(remove_path(*path, *recursive ? Recursion::On : Recursion::Off));
         });
  add_fs(registry, state, "fs:rename",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto from = scoped_path(args, s, "oldPath");
           if (!from) return from;
           auto to = scoped_path(args, s, "newPath");
           if (!to) return to;
           return null_or_error(rename_path(*from, *to));
         });
  add_fs(registry, state, "fs:copy_file",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto from = scoped_path(args, s, "fromPath");
           if (!from) return from;
           auto to = scoped_path(args, s, "toPath");
           if (!to) return to;
           return null_or_error(copy_file(*from, *to));
         });
  add_fs(registry, state, "fs:truncate",
         [](const FacilityArgs& args, FacilityState& s) -> std::expected<std::string, std::string> {
           auto path = scoped_path(args, s, "path");
           if (!path) return path;
           auto length = args.count_or("len", 0);
           if (!length) return std::unexpected(std::move(length.error()));
           return null_or_error(truncate_file(*path, *length));
         });
}

void register_path_facilities(FacilityRegistry& registry) {
  add_path(registry, "path:desktop_dir",
           [](const FacilityArgs&) -> std::expected<nlohmann::json, std::string> { return desktop_folder(); });
  add_path(registry, "path:join", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto parts = args.text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    return join_paths(*parts);
  });
  add_path(registry, "path:resolve", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto parts = args.text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    gchar* cwd = g_get_current_dir();
    std::string resolved = resolve_paths(cwd, *parts);
    g_free(cwd);
    return resolved;
  });
  add_path(registry, "path:normalize", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return normalise_path_text(*path);
  });
  add_path(registry, "path:dirname", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return as_json(dir_name(*path));
  });
  add_path(registry, "path:basename", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return as_json(base_name(*path));
  });
  add_path(registry, "path:extname", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return as_json(ext_name(*path));
  });
  add_path(registry, "path:is_absolute", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return is_absolute_path(*path);
  });
}

void register_app_facilities(FacilityRegistry& registry) {
  const config::AppConfig config = config::app_config();
  const std::string name = json_text(config.identity.product_name);
  const std::string version = json_text(config.identity.version);
  const std::string identifier = json_text(config.identity.identifier);
  registry.add("app:name", [name](const nlohmann::json&, Caller&, Reply reply) { reply.ok(name); });
  registry.add("app:version", [version](const nlohmann::json&, Caller&, Reply reply) { reply.ok(version); });
  registry.add("app:identifier",
               [identifier](const nlohmann::json&, Caller&, Reply reply) { reply.ok(identifier); });
}

}  // namespace twinsift::platform
