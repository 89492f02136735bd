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

FileInfo file_info_from_path(std::string_view path, std::uint64_t size,
                             const std::string& size_text) {
  const bool valid = is_valid_utf8(path);
  FileInfo info;
  info.id = valid ? std::string(path) : path_to_text(path);
  const auto name = last_component(path);
  info.name = part_text(name, valid);
  info.path = part_text(parent_path(path), valid);
  info.full_path = info.id;
  info.size = size;
  info.formatted_size = size_text;
  if (name) {
    if (const auto extension = extension_of(*name)) {
      info.extension = to_upper_text(part_text(extension, valid));
    }
  }
  return info;
}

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
  DuplicateGroup group;
  group.id = std::to_string(counter.next);
  group.files = file_infos_from_paths(paths, size, size_text);
  group.group_name = group.files.empty() ? std::string() : group.files.front().name;
  group.size_matches = std::to_string(paths.size()) + " ITEMS";
  group.match_percentage = std::string(match_percentage);
  group.comparison_method = std::string(comparison_method);
  group.total_size = static_cast<std::uint64_t>(paths.empty() ? 0 : paths.size() - 1) * size;
  group.formatted_total_size = format_bytes(group.total_size);
  ++counter.next;
  return group;
}

}  // namespace twinsift::scan
