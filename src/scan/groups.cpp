#include "scan/groups.hpp"

#include "util/path_text.hpp"

namespace twinsift::scan {
namespace {

// Parts of a valid path are valid too (they are cut at ASCII bytes), so one check of the whole
// path saves decoding each part.
std::string part_text(std::optional<std::string_view> part, bool valid) {
  if (!part) return {};
  return valid ? std::string(*part) : path_to_text(*part);
}

}  // namespace

// The name and the parent are ranges of the whole path's text: an ill-formed sequence never runs
// across a separator, so the text of the bytes before a part is where the part's text begins.
FileInfo file_info_from_path(std::string_view path, std::uint64_t size,
                             const std::string& size_text) {
  const bool valid = is_valid_utf8(path);
  auto text_size = [valid](std::string_view bytes) {
    return static_cast<std::uint32_t>(valid ? bytes.size() : path_to_text(bytes).size());
  };
  std::uint32_t name_at = 0;
  std::uint32_t name_size = 0;
  std::uint32_t parent_size = 0;
  std::string extension;
  const auto name = last_component(path);
  if (name) {
    name_at = text_size(path.substr(0, static_cast<std::size_t>(name->data() - path.data())));
    name_size = text_size(*name);
    if (const auto ext = extension_of(*name)) extension = to_upper_text(part_text(ext, valid));
  }
  if (const auto parent = parent_path(path)) parent_size = text_size(*parent);
  const std::string decoded = valid ? std::string() : path_to_text(path);
  return FileInfo(valid ? path : std::string_view(decoded), name_at, name_size, parent_size, size,
                  size_text, extension);
}

std::string items_text(std::size_t count) { return std::to_string(count) + " ITEMS"; }

std::vector<FileInfo> file_infos_from_paths(std::span<const std::string_view> paths,
                                            std::uint64_t size, const std::string& size_text) {
  std::vector<FileInfo> infos;
  infos.reserve(paths.size());
  for (const auto path : paths) infos.push_back(file_info_from_path(path, size, size_text));
  return infos;
}

DuplicateGroup build_group(GroupCounter& counter, std::span<const std::string_view> paths,
                           std::uint64_t size, std::string_view match_percentage,
                           std::string_view comparison_method) {
  const std::string size_text = format_bytes(size);
  std::vector<FileInfo> files = file_infos_from_paths(paths, size, size_text);
  const std::string name = files.empty() ? std::string() : std::string(files.front().name());
  const std::uint64_t total = static_cast<std::uint64_t>(paths.empty() ? 0 : paths.size() - 1) * size;
  return DuplicateGroup(std::to_string(counter.next++), name, items_text(paths.size()),
                        match_percentage, comparison_method, total, format_bytes(total),
                        std::move(files));
}

}  // namespace twinsift::scan
