// The file-system, path and application-information facilities. A file-system call reads its
// arguments on the main thread and answers an argument error at once; the file work itself (the
// scope check on the resolved path included) runs on the blocking pool, so that no disk, pipe or
// slow mount ever holds the window, and answers from there (the reply goes back to the main
// thread). Main thread.
#include <exception>
#include <memory>
#include <utility>

#include "app_config.hpp"
#include "ipc/events.hpp"
#include "platform/facilities/facilities_internal.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "platform/facilities/path_ops.hpp"
#include "platform/facilities/resources.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

using State = std::shared_ptr<FacilityState>;

// A page's registration for an application event.
struct AppListener : Resource {
  explicit AppListener(std::string name) : event(std::move(name)) {}
  // The event name given at registration; app:remove_listener refuses an id unless its event name
  // matches this one.
  std::string event;
};

/// The file work of one call, run on the blocking pool with the scope as it stood at the call
/// and the record of temporary files that the end of the program removes. Answers the JSON text
/// of the result or the failure text.
using FsJob =
    std::move_only_function<std::expected<std::string, std::string>(const FsScope& scope, actions::PartialCopies& copies)>;
/// Reads one call's arguments into its job, or fails with the argument error. Main thread.
using FsPrepare = std::expected<FsJob, std::string> (*)(const FacilityArgs& args);

// Unwraps an expected into `var`, or returns its error from the enclosing function, which must
// therefore return an expected. Pasting `_taken` onto the name gives each use its own temporary,
// so TAKE can appear several times in one scope.
#define TAKE(var, expr)                                                    \
  auto var##_taken = (expr);                                               \
  if (!var##_taken) return std::unexpected(std::move(var##_taken.error())); \
  auto var = std::move(*var##_taken)

// Arguments are read here on the main thread, so a bad argument fails at once without touching the
// pool. The scope's shared_ptr is copied when the call arrives, so a pick that later replaces
// state->scope does not change what this job checks against.
void add_fs(FacilityRegistry& registry, const State& state, Runtime& runtime, std::string key, FsPrepare prepare) {
  registry.add(key, [key, state, pool = &runtime.blocking(), prepare](const nlohmann::json& json, Caller&,
                                                                       Reply reply) {
    auto job = prepare(FacilityArgs(json, key));
    if (!job) return reply.fail(std::move(job.error()));
    // Everything the job needs is captured by value or by owning pointer, because the handler
    // returns before the job runs.
    pool->spawn([scope = state->scope, copies = state->copies, job = std::move(*job),
                 reply = std::move(reply)]() mutable {
      std::expected<std::string, std::string> answer;
      // An exception from the job becomes a failure answer, so every job ends in exactly one
      // reply.ok or reply.fail.
      try {
        answer = job(*scope, *copies);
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

// Work that yields no value answers the JSON literal null; for example, a successful fs:mkdir
// replies with the text null.
std::expected<std::string, std::string> null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string("null");
}

// The NUL check happens here, before any pool work, so such a path fails with the argument error
// text rather than an operating-system one.
std::expected<std::string, std::string> take_path(const FacilityArgs& args, std::string_view key) {
  TAKE(path, args.text(key));
  if (has_nul(path)) return std::unexpected(nul_path_text(args, key));
  return path;
}

WriteMode write_mode(bool append) { return append ? WriteMode::Append : WriteMode::Replace; }
Recursion recursion(bool recursive) { return recursive ? Recursion::On : Recursion::Off; }

std::expected<FsJob, std::string> prepare_write_text_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(contents, args.text("contents"));
  // append is optional; when it is absent, the file's contents are replaced through a temporary
  // file rather than added to.
  TAKE(append, args.boolean_or("append", false));
  return FsJob([path = std::move(path), contents = std::move(contents), append](const FsScope& scope, actions::PartialCopies& copies) {
    return null_or_error(write_bytes(scope, copies, path, contents, write_mode(append)));
  });
}

std::expected<FsJob, std::string> prepare_write_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(bytes, take_bytes(args, "data"));
  TAKE(append, args.boolean_or("append", false));
  // The lambda is mutable because calling the deferred bytes moves its captured data out, so it
  // must be called only once.
  return FsJob([path = std::move(path), bytes = std::move(bytes), append](
                   const FsScope& scope, actions::PartialCopies& copies) mutable -> std::expected<std::string, std::string> {
    // Base64 is decoded here on the pool thread, so a bad text fails only now, after the arguments
    // had been accepted.
    TAKE(data, bytes());
    return null_or_error(write_bytes(scope, copies, path, data, write_mode(append)));
  });
}

std::expected<FsJob, std::string> prepare_mkdir(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  TAKE(recursive, args.boolean_or("recursive", false));
  return FsJob([path = std::move(path), recursive](const FsScope& scope, actions::PartialCopies&) {
    return null_or_error(make_folder(scope, path, recursion(recursive)));
  });
}

std::expected<FsJob, std::string> prepare_exists(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope, actions::PartialCopies&) -> std::expected<std::string, std::string> {
    TAKE(found, path_exists(scope, path));
    // The answer is a JSON boolean literal as text; a path whose final link leads nowhere answers
    // false.
    return std::string(found ? "true" : "false");
  });
}

std::expected<FsJob, std::string> prepare_read_text_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope, actions::PartialCopies&) -> std::expected<std::string, std::string> {
    TAKE(bytes, read_bytes(scope, path));
    // json_text replaces bytes that are not UTF-8, so a binary file read as text comes back with
    // U+FFFD in their place rather than failing.
    return json_text(bytes);
  });
}

std::expected<FsJob, std::string> prepare_read_file(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope, actions::PartialCopies&) -> std::expected<std::string, std::string> {
    TAKE(bytes, read_bytes(scope, path));
    // Raw bytes travel as a JSON string of base64. Three bytes become four characters, so a 3 MiB
    // file answers with 4 MiB of text.
    return json_text(encode_base64(bytes));
  });
}

std::expected<FsJob, std::string> prepare_read_dir(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  return FsJob([path = std::move(path)](const FsScope& scope, actions::PartialCopies&) -> std::expected<std::string, std::string> {
    TAKE(entries, read_folder(scope, path));
    nlohmann::json list = nlohmann::json::array();
    // Each entry carries its name and three flags. An entry whose type stayed unknown has all
    // three flags false.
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
  return FsJob([path = std::move(path), recursive](const FsScope& scope, actions::PartialCopies&) {
    return null_or_error(remove_path(scope, path, recursion(recursive)));
  });
}

std::expected<FsJob, std::string> prepare_rename(const FacilityArgs& args) {
  TAKE(from, take_path(args, "oldPath"));
  TAKE(to, take_path(args, "newPath"));
  return FsJob([from = std::move(from), to = std::move(to)](const FsScope& scope, actions::PartialCopies&) {
    return null_or_error(rename_path(scope, from, to));
  });
}

std::expected<FsJob, std::string> prepare_copy(const FacilityArgs& args) {
  TAKE(from, take_path(args, "fromPath"));
  TAKE(to, take_path(args, "toPath"));
  return FsJob([from = std::move(from), to = std::move(to)](const FsScope& scope, actions::PartialCopies& copies) {
    return null_or_error(copy_file(scope, copies, from, to));
  });
}

std::expected<FsJob, std::string> prepare_truncate(const FacilityArgs& args) {
  TAKE(path, take_path(args, "path"));
  // len defaults to 0, which empties the file; a value too large for off_t fails later with EFBIG
  // in truncate_file.
  TAKE(length, args.count_or("len", 0));
  return FsJob([path = std::move(path), length](const FsScope& scope, actions::PartialCopies&) {
    return null_or_error(truncate_file(scope, path, length));
  });
}

// ---- open files and line readers: resources of the page that opened them ----------------------

struct OpenFile : Resource {
  // jobs is shared so that queued work can keep the queue reachable while the file stays
  // registered.
  OpenFile(actions::UniqueFd file, ThreadPool& pool) : fd(std::move(file)), jobs(std::make_shared<SerialJobs>(pool)) {}
  actions::UniqueFd fd;
  std::shared_ptr<SerialJobs> jobs;  // reads and writes of the file, one after another
};

struct OpenLines : Resource {
  OpenLines(actions::UniqueFd file, ThreadPool& pool)
      : reader(std::move(file)), jobs(std::make_shared<SerialJobs>(pool)) {}
  // The reader keeps the bytes read but not yet handed out between calls, so each call continues
  // where the last one stopped.
  LineReader reader;
  std::shared_ptr<SerialJobs> jobs;
};

// At most this much of a file goes into one answer of fs:read_text_file_lines_next.
constexpr std::size_t kLinesPerAnswer = 1000;
// 1 << 20 is 1 MiB. LineReader::next stops once the gathered byte count reaches it, so the last
// line taken can carry one answer past the limit.
constexpr std::size_t kLineBytesPerAnswer = std::size_t{1} << 20;

// fs:open's options: each an optional boolean; read is on unless it is turned off, the others off.
std::expected<OpenOptions, std::string> take_open_options(const FacilityArgs& args) {
  OpenOptions options;
  const nlohmann::json* given = args.find("options");
  // Absent or null options keep the defaults of OpenOptions.
  if (given == nullptr || given->is_null()) return options;
  if (!given->is_object()) return std::unexpected(args.mismatch("options", *given, "an object of open options"));
  const std::pair<const char*, bool*> flags[] = {{"read", &options.read},         {"write", &options.write},
                                                 {"append", &options.append},     {"truncate", &options.truncate},
                                                 {"create", &options.create},     {"createNew", &options.create_new}};
  // A key that is missing or null leaves its flag at the default; any value that is not a boolean
  // fails the whole call. Other keys in the object are ignored.
  for (const auto& [key, flag] : flags) {
    const auto it = given->find(key);
    if (it == given->end() || it->is_null()) continue;
    if (!it->is_boolean()) return std::unexpected(args.mismatch("options", *it, "a boolean"));
    *flag = it->get<bool>();
  }
  return options;
}

// Registers the operations that hand the page an id for an open file or a line reader, and the
// operations that use such an id. Each handler keeps a pointer to runtime's blocking pool, so
// runtime must outlive the registry.
void register_handle_facilities(FacilityRegistry& registry, const State& state, Runtime& runtime) {
  ThreadPool* pool = &runtime.blocking();
  // This lambda captures by reference, which is only valid because it is called within this
  // function.
  const auto add_open = [&](std::string key, bool create) {
    registry.add(key, [key, create, state, pool](const nlohmann::json& json, Caller& caller, Reply reply) {
      const FacilityArgs args(json, key);
      auto path = take_path(args, "path");
      if (!path) return reply.fail(std::move(path.error()));
      // fs:create is an open to write a new or emptied file.
      auto options = create ? std::expected<OpenOptions, std::string>(
                                  OpenOptions{.read = false, .write = true, .truncate = true, .create = true})
                            : take_open_options(args);
      if (!options) return reply.fail(std::move(options.error()));
      // make_resource opens the file on the pool and, back on the main thread, answers the new
      // resource's id.
      make_resource(state, *pool, caller, std::move(reply),
                    [path = std::move(*path), options = *options, pool](
                        const FsScope& scope) -> std::expected<std::shared_ptr<Resource>, std::string> {
                      // The scope check and the open both run on the pool, against the scope as it
                      // stood when the call arrived.
                      TAKE(fd, open_file(scope, path, options));
                      return std::make_shared<OpenFile>(std::move(fd), *pool);
                    });
    });
  };
  add_open("fs:open", false);
  add_open("fs:create", true);

  // Opens with the default options. The answer is the id of an OpenLines, which the page then
  // drains with fs:read_text_file_lines_next.
  registry.add("fs:read_text_file_lines", [state, pool](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "fs:read_text_file_lines");
    auto path = take_path(args, "path");
    if (!path) return reply.fail(std::move(path.error()));
    make_resource(state, *pool, caller, std::move(reply),
                  [path = std::move(*path), pool](const FsScope& scope)
                      -> std::expected<std::shared_ptr<Resource>, std::string> {
                    TAKE(fd, open_file(scope, path, OpenOptions{}));
                    return std::make_shared<OpenLines>(std::move(fd), *pool);
                  });
  });
  // Each call answers a JSON list of strings: at most kLinesPerAnswer lines, and no more after the
  // gathered bytes reach kLineBytesPerAnswer. Once the file is used up, the answer is an empty
  // list.
  registry.add("fs:read_text_file_lines_next", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "fs:read_text_file_lines_next");
    auto rid = take_resource_id(args, "rid");
    if (!rid) return reply.fail(std::move(rid.error()));
    auto lines = find_resource<OpenLines>(caller.view, *rid);
    if (!lines) return reply.fail(std::move(lines.error()));
    (*lines)->jobs->run([lines = *lines, reply = std::move(reply)]() mutable {
      auto next = lines->reader.next(kLinesPerAnswer, kLineBytesPerAnswer);
      if (!next) return reply.fail(std::move(next.error()));
      reply.ok(json_dump(nlohmann::json(std::move(*next))));
    });
  });

  // The operations on an open file run one after another, in the order the page sent them.
  const auto add_on_file = [&](std::string key, auto prepare) {
    registry.add(key, [key, prepare](const nlohmann::json& json, Caller& caller, Reply reply) {
      const FacilityArgs args(json, key);
      auto rid = take_resource_id(args, "rid");
      if (!rid) return reply.fail(std::move(rid.error()));
      // Arguments are checked before the id is looked up, so a bad argument fails with the
      // argument text even when the id is unknown.
      auto job = prepare(args);
      if (!job) return reply.fail(std::move(job.error()));
      auto file = find_resource<OpenFile>(caller.view, *rid);
      if (!file) return reply.fail(std::move(file.error()));
      (*file)->jobs->run([file = *file, job = std::move(*job), reply = std::move(reply)]() mutable {
        // The job gets the raw descriptor, while the captured file object keeps holding it for the
        // length of the job.
        auto answer = job(file->fd.get());
        if (!answer) return reply.fail(std::move(answer.error()));
        reply.ok(std::move(*answer));
      });
    });
  };
  using FileJob = std::move_only_function<std::expected<std::string, std::string>(int fd)>;
  add_on_file("fs:read", [](const FacilityArgs& args) -> std::expected<FileJob, std::string> {
    // len must be between 0 and kMaxWholeFileBytes. read_some can answer fewer bytes near the end
    // of the file, and an empty text means nothing is left.
    TAKE(length, args.integer("len", 0, static_cast<std::int64_t>(kMaxWholeFileBytes)));
    return FileJob([length](int fd) -> std::expected<std::string, std::string> {
      TAKE(bytes, read_some(fd, static_cast<std::size_t>(length)));
      return json_text(encode_base64(bytes));
    });
  });
  add_on_file("fs:write", [](const FacilityArgs& args) -> std::expected<FileJob, std::string> {
    TAKE(bytes, take_bytes(args, "data"));
    return FileJob([bytes = std::move(bytes)](int fd) mutable -> std::expected<std::string, std::string> {
      TAKE(data, bytes());
      if (auto written = write_to(fd, data); !written) return std::unexpected(std::move(written.error()));
      // The answer is the byte count as JSON text; for example, data [1,2,3] answers 3. write_to
      // either writes every byte or fails.
      return std::to_string(data.size());
    });
  });
  add_on_file("fs:ftruncate", [](const FacilityArgs& args) -> std::expected<FileJob, std::string> {
    TAKE(length, args.count_or("len", 0));
    // The length applies to the already open descriptor, with the same off_t bound as fs:truncate.
    return FileJob([length](int fd) { return null_or_error(truncate_open(fd, length)); });
  });
}

#undef TAKE

// g_filename_display_name turns the path into UTF-8 display text, whatever encoding the file
// system uses, so it can go into the JSON answer. The copy it returns is owned here and freed
// after use.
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
  // Path operations are pure text work: they answer at once on the main thread, with neither the
  // scope nor the pool.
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

// Wraps a text result as a JSON string and passes a failure through unchanged.
std::expected<nlohmann::json, std::string> as_json(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return nlohmann::json(std::move(*text));
}

}  // namespace

// Every fs: key goes through add_fs except the handle operations, which register separately
// because they answer or use resource ids.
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
  register_handle_facilities(registry, state, runtime);
}

void register_path_facilities(FacilityRegistry& registry) {
  add_path(registry, "path:desktop_dir",
           [](const FacilityArgs&) -> std::expected<nlohmann::json, std::string> { return desktop_folder(); });
  add_path(registry, "path:join", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    // paths must be a list of texts; any other element fails the call with the argument error.
    auto parts = args.text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    return join_paths(*parts);
  });
  add_path(registry, "path:resolve", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto parts = args.text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    // Relative parts are resolved against the process's current directory. g_get_current_dir
    // returns a copy owned here, which is freed once resolve_paths has used it.
    gchar* cwd = g_get_current_dir();
    std::string resolved = resolve_paths(cwd, *parts);
    g_free(cwd);
    return resolved;
  });
  add_path(registry, "path:normalize", [](const FacilityArgs& args) -> std::expected<nlohmann::json, std::string> {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    // Normalizing cannot fail, so its text becomes the JSON answer directly.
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

void register_app_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state) {
  // The configuration and WebKit versions are read once, at registration. Each answer is JSON text
  // made once and copied into its handler.
  const config::AppConfig config = config::app_config();
  const std::string name = json_text(config.identity.product_name);
  const std::string version = json_text(config.identity.version);
  const std::string identifier = json_text(config.identity.identifier);
  // The platform the program runs on is WebKitGTK: its version, as the library in use reports it.
  const std::string platform_version =
      json_text(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  // These handlers ignore their arguments and always answer the same text.
  registry.add("app:name", [name](const nlohmann::json&, Caller&, Reply reply) { reply.ok(name); });
  registry.add("app:version", [version](const nlohmann::json&, Caller&, Reply reply) { reply.ok(version); });
  registry.add("app:identifier",
               [identifier](const nlohmann::json&, Caller&, Reply reply) { reply.ok(identifier); });
  registry.add("app:platform_version",
               [platform_version](const nlohmann::json&, Caller&, Reply reply) { reply.ok(platform_version); });
  // The program runs as built, from no package: there is no bundle type to name.
  registry.add("app:bundle_type", [](const nlohmann::json&, Caller&, Reply reply) { reply.ok("null"); });
  // Application events (such as a device's back button) do not occur on this platform: a page
  // may register for one and remove its registration, and hears nothing in between.
  registry.add("app:register_listener", [state](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "app:register_listener");
    auto event = args.text("event");
    if (!event) return reply.fail(std::move(event.error()));
    // The name is validated before anything is stored, so an invalid name leaves no resource
    // behind.
    if (!is_valid_event_name(*event)) return reply.fail("invalid event name: " + *event);
    // The listener becomes a resource of the calling page, and its numeric id is the answer.
    reply.ok(std::to_string(add_resource(state->resource_ids, caller.view, std::make_shared<AppListener>(*event))));
  });
  registry.add("app:remove_listener", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "app:remove_listener");
    auto event = args.text("event");
    if (!event) return reply.fail(std::move(event.error()));
    auto id = take_resource_id(args, "id");
    if (!id) return reply.fail(std::move(id.error()));
    auto listener = find_resource<AppListener>(caller.view, *id);
    // An unknown id and an id registered for a different event fail with the same invalid-resource
    // text, so the page cannot tell the two apart.
    if (!listener || (*listener)->event != *event) return reply.fail(invalid_resource_text(*id));
    // Closing the id is what ends the registration.
    close_resource(caller.view, *id);
    reply.ok("null");
  });
}

}  // namespace twinsift::platform
