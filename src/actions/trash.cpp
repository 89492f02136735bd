#include "actions/trash.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "actions/path_name.hpp"

namespace twinsift::actions {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct CharFree {
  void operator()(char* text) const { std::free(text); }
};
using FilePtr = std::unique_ptr<GFile, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out.append(escaped);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string diagnostic_form(GQuark domain, int code, std::string_view message) {
  std::string out = "Error { domain: ";
  const char* domain_name = g_quark_to_string(domain);
  out.append(domain_name != nullptr ? domain_name : "unknown");
  out.append(", code: ").append(std::to_string(code)).append(", message: ");
  append_quoted(out, message);
  out.append(" }");
  return out;
}

std::unexpected<std::string> io_failure(GIOErrorEnum code, std::string_view message) {
  return std::unexpected(diagnostic_form(G_IO_ERROR, code, message));
}

bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// GIO makes a path absolute and removes ".." by text, before the system sees it: "link/.."
// would become the folder holding the link, not the one the system means, and the empty path
// would become the current folder. So GIO gets only paths it cannot read differently: absolute
// ones without "..", or the resolved parent folder joined with the last name. The last name
// itself is never resolved, so a link is trashed as the link.
std::expected<std::string, std::string> path_for_facility(const std::string& path) {
  if (has_nul(path)) return io_failure(G_IO_ERROR_INVALID_FILENAME, "Invalid file name");
  const auto split = split_last_name(path);
  if (!split) return io_failure(G_IO_ERROR_INVALID_FILENAME, "Invalid file name");
  if (path.front() == '/' && !has_dot_dot_component(path)) return path;
  std::unique_ptr<char, CharFree> parent(::realpath(parent_folder(*split).c_str(), nullptr));
  if (!parent) {
    const int error = errno;
    return io_failure(g_io_error_from_errno(error), g_strerror(error));
  }
  std::string resolved(parent.get());
  if (resolved.back() != '/') resolved.push_back('/');
  resolved.append(split->name);
  return resolved;
}

}  // namespace

std::expected<void, std::string> move_to_trash(const std::string& path) {
  auto absolute = path_for_facility(path);
  if (!absolute) return std::unexpected(std::move(absolute.error()));
  FilePtr file(g_file_new_for_path(absolute->c_str()));
  GError* raw_error = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw_error)) return {};
  ErrorPtr error(raw_error);
  if (!error) return io_failure(G_IO_ERROR_FAILED, "unknown failure");
  return std::unexpected(diagnostic_form(error->domain, error->code,
                                         error->message != nullptr ? error->message : ""));
}

}  // namespace twinsift::actions
