// The file-system, path and application-information facilities. A file-system call reads its
// arguments on the main thread and answers an argument error at once; the file work itself (the
// scope check on the resolved path included) runs on the blocking pool, so that no disk, pipe or
// slow mount ever holds the window, and answers from there (the reply goes back to the main
// thread). Main thread.
#include <exception>
#include <memory>
#include <utility>

#include "app_config.hpp"
#include "platform/facilities/facilities_internal.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "platform/facilities/path_ops.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

using State = std::shared_ptr<FacilityState>;

/// The file work of one call, run on the blocking pool with the scope as it stood at the call.
/// Answers the JSON text of the result or the failure text.
using FsJob = std::move_only_function<std::expected<std::string, std::string>(const FsScope& scope)>;
/// Reads one call's arguments into its job, or fails with the argument error. Main thread.
using FsPrepare = std::expected<FsJob, std::string> (*)(const FacilityArgs& args);

#define TAKE(var, expr)                                                    \
  auto var##_taken = (expr);                                               \
  if (!var##_taken) return std::unexpected(std::move(var##_taken.error())); \
  auto var = std::move(*var##_taken)

void add_fs(FacilityRegistry& registry, const State& state, Runtime& runtime, std::string key, FsPrepare prepare) {
  registry.add(key, [key, state, pool = &runtime.blocking(), prepare](const nlohmann::json& json, Caller&,
                                                                       Reply reply) {
    auto job = prepare(FacilityArgs(json, key));
    if (!job) return reply.fail(std::move(job.error()));
    pool->spawn([scope = state->scope, job = std::move(*job), reply = std::move(reply)]() mutable {
      std::expected<std::string, std::string> answer;
      try {
        answer = job(*scope);
      } catch (const std::exception& e) {
        answer = std::unexpected(std::string("internal error: ") + e.what());
      }
      if (answer) {
        reply.ok(std::move(*answer));
      } else {
        reply.fail(std::move(answer.error()));
      }
    });
  });
}

std::expected<std::string, std::string> null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string("null");
}

std::expected<std::string, std::string> take_path(const FacilityArgs& args, std::string_view key) {
  TAKE(path, args.text(key));
  if (has_nul(path)) return std::unexpected(nul_path_text(args, key));
  return path;
}

WriteMode write_mode(bool append) { return append ? WriteMode::Append : WriteMode::Replace; }
Recursion recursion(bool recursive) { return recursive ? Recursion::On : Recursion::Off; }

// write_file takes its bytes as base64 text (the pages' form, decoded with the file work) or as
// a list of byte values.
using Bytes = std::move_only_function<std::expected<std::string, std::string>()>;

std::expected<Bytes, std::string> take_bytes(const FacilityArgs& args) {
  const nlohmann::json* data = args.find("data");
  if (data == nullptr) return std::unexpected(args.missing("data"));
  if (data->is_string()) {
    return Bytes([text = data->get<std::string>(), error = args.error("data", "invalid base64 data")]()
                     -> std::expected<std::string, std::string> {
      auto bytes = decode_base64(text);
      if (!bytes) return std::unexpected(error);
      return bytes;
    });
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
    return Bytes([bytes = std::move(bytes)]() mutable -> std::expected<std::string, std::string> {
      return std::move(bytes);
    });
  }
  return std::unexpected(args.mismatch("data", *data, "base64 text or a list of bytes"));
}

std::expected<FsJob, std::string> prepare_write_text_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(contents, args.text("contents"));
  TAKE(append, args.boolean_or("append", false));
  return FsJob([path = std::move(path), contents = std::move(contents), append](const FsScope& scope) {
    return null_or_error(write_bytes(scope, path, contents, write_mode(append)));
  });
}

std::expected<FsJob, std::string> prepare_write_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(bytes, take_bytes(args));
  TAKE(append, args.boolean_or("append", false));
  return FsJob([path = std::move(path), bytes = std::move(bytes), append](
                   const FsScope& scope) mutable -> std::expected<std::string, std::string> {
    TAKE(data, bytes());
    return null_or_error(write_bytes(scope, path, data, write_mode(append)));
  });
}

std::expected<FsJob, std::string> prepare_mkdir(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(recursive, args.boolean_or("recursive", false));
  return FsJob([path = std::move(path), recursive](const FsScope& scope) {
    return null_or_error(make_folder(scope, path, recursion(recursive)));
  });
}

std::expected<FsJob, std::string> prepare_exists(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope) -> std::expected<std::string, std::string> {
    TAKE(found, path_exists(scope, path));
    return std::string(found ? "true" : "false");
  });
}

std::expected<FsJob, std::string> prepare_read_text_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope) -> std::expected<std::string, std::string> {
    TAKE(bytes, read_bytes(scope, path));
    return json_text(bytes);
  });
}

std::expected<FsJob, std::string> prepare_read_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope) -> std::expected<std::string, std::string> {
    TAKE(bytes, read_bytes(scope, path));
    return json_text(encode_base64(bytes));
  });
}

std::expected<FsJob, std::string> prepare_read_dir(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope) -> std::expected<std::string, std::string> {
    TAKE(entries, read_folder(scope, path));
    nlohmann::json list = nlohmann::json::array();
    for (const DirEntry& entry : entries) {
      list.push_back({{"name", entry.name},
                      {"isDirectory", entry.is_directory},
                      {"isFile", entry.is_file},
                      {"isSymlink", entry.is_symlink}});
    }
    return json_dump(list);
  });
}

std::expected<FsJob, std::string> prepare_remove(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(recursive, args.boolean_or("recursive", false));
  return FsJob([path = std::move(path), recursive](const FsScope& scope) {
    return null_or_error(remove_path(scope, path, recursion(recursive)));
  });
}

std::expected<FsJob, std::string> prepare_rename(const FacilityArgs& args) {
  TAKE(from, take_path(args, "oldPath"));
  TAKE(to, take_path(args, "newPath"));
  return FsJob([from = std::move(from), to = std::move(to)](const FsScope& scope) {
    return null_or_error(rename_path(scope, from, to));
  });
}

std::expected<FsJob, std::string> prepare_copy(const FacilityArgs& args) {
  TAKE(from, take_path(args, "fromPath"));
  TAKE(to, take_path(args, "toPath"));
  return FsJob([from = std::move(from), to = std::move(to)](const FsScope& scope) {
    return null_or_error(copy_file(scope, from, to));
  });
}

std::expected<FsJob, std::string> prepare_truncate(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(length, args.count_or("len", 0));
  return FsJob([path = std::move(path), length](const FsScope& scope) {
    return null_or_error(truncate_file(scope, path, length));
  });
}

#undef TAKE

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

void register_fs_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state, Runtime& runtime) {
  add_fs(registry, state, runtime, "fs:write_text_file", prepare_write_text_file);
  add_fs(registry, state, runtime, "fs:write_file", prepare_write_file);
  add_fs(registry, state, runtime, "fs:mkdir", prepare_mkdir);
  add_fs(registry, state, runtime, "fs:exists", prepare_exists);
  add_fs(registry, state, runtime, "fs:read_text_file", prepare_read_text_file);
  add_fs(registry, state, runtime, "fs:read_file", prepare_read_file);
  add_fs(registry, state, runtime, "fs:read_dir", prepare_read_dir);
  add_fs(registry, state, runtime, "fs:remove", prepare_remove);
  add_fs(registry, state, runtime, "fs:rename", prepare_rename);
  add_fs(registry, state, runtime, "fs:copy_file", prepare_copy);
  add_fs(registry, state, runtime, "fs:truncate", prepare_truncate);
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
