/*
 * Serializes the records to JSON through the json writers, and computes the exact serialized size
 * of a scan result so that to_json can reserve it once. FileInfo and DuplicateGroup pack their
 * texts back to back in one string, with stored lengths or end offsets. Each serialize writes a
 * fixed key order. file_size and serialized_size repeat that order's braces, commas and keys, so a
 * change to one needs the same change to the other. The other to_json overloads start from a small
 * buffer and grow.
 */
#include "ipc/records.hpp"

#include "ipc/json_writer.hpp"

namespace twinsift {
namespace {

using json::write_bool;
using json::write_f64;
using json::write_key;
using json::write_string;
using json::write_u64;

// Writes [a,b,c], with a comma before every item but the first; an empty vector gives []. Each
// item goes through write_item(out, item).
template <class Item, class WriteItem>
void write_list(std::string& out, const std::vector<Item>& items, WriteItem write_item) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write_item(out, item);
  }
  out.push_back(']');
}

void write_text_list(std::string& out, const std::vector<std::string>& texts) {
  write_list(out, texts, [](std::string& o, const std::string& t) { write_string(o, t); });
}

template <class Record>
void write_records(std::string& out, const std::vector<Record>& records) {
  write_list(out, records, [](std::string& o, const Record& r) { r.serialize(o); });
}

// Starts with a capacity of 128 for the smaller answers; larger ones grow as they are appended.
std::string buffer() {
  std::string out;
  out.reserve(128);
  return out;
}

}  // namespace

FileInfo::FileInfo(std::string_view full_path, std::uint32_t name_at, std::uint32_t name_size,
                   std::uint32_t path_size, std::uint64_t size, std::string_view formatted_size,
                   std::string_view extension)
    : path_end_(static_cast<std::uint32_t>(full_path.size())),
      name_at_(name_at),
      name_size_(name_size),
      path_size_(path_size),
      size_text_size_(static_cast<std::uint32_t>(formatted_size.size())),
      size_(size) {
  // The full path, the formatted size and the extension are stored back to back in one string,
  // reserved to their exact sum so it is allocated once. path_end_ and size_text_size_ record
  // where the first two end. For example, /a/b.txt, 1 KB and txt give 15 bytes, with the size text
  // starting at 8.
  text_.reserve(full_path.size() + formatted_size.size() + extension.size());
  text_.append(full_path).append(formatted_size).append(extension);
}

void FileInfo::serialize(std::string& out) const {
  // Writes seven members and six commas, in the order file_size counts them.
  out.push_back('{');
  write_key(out, "id"); write_string(out, id()); out.push_back(',');
  write_key(out, "name"); write_string(out, name()); out.push_back(',');
  write_key(out, "path"); write_string(out, path()); out.push_back(',');
  write_key(out, "full_path"); write_string(out, full_path()); out.push_back(',');
  write_key(out, "size"); write_u64(out, size()); out.push_back(',');
  write_key(out, "formatted_size"); write_string(out, formatted_size()); out.push_back(',');
  write_key(out, "extension"); write_string(out, extension());
  out.push_back('}');
}

DuplicateGroup::DuplicateGroup(std::string_view id, std::string_view group_name,
                               std::string_view size_matches, std::string_view match_percentage,
                               std::string_view comparison_method, std::uint64_t total,
                               std::string_view formatted_total_size, std::vector<FileInfo> entries)
    : total_size(total), files(std::move(entries)) {
  // The six texts are listed in the order their end offsets are kept, and the loop relies on ends_
  // holding one slot per part. For example, id g1 and group_name Group 1 give text_ g1Group 1...,
  // with ends_[0] = 2 and ends_[1] = 9.
  const std::string_view parts[] = {id, group_name, size_matches, match_percentage,
                                    comparison_method, formatted_total_size};
  std::size_t length = 0;
  for (const auto part : parts) length += part.size();
  text_.reserve(length);
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    text_.append(parts[i]);
    ends_[i] = static_cast<std::uint32_t>(text_.size());
  }
}

// Writes eight members and seven commas, with files nested as a list of FileInfo objects;
// serialized_size counts the same.
void DuplicateGroup::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "id"); write_string(out, id()); out.push_back(',');
  write_key(out, "group_name"); write_string(out, group_name()); out.push_back(',');
  write_key(out, "size_matches"); write_string(out, size_matches()); out.push_back(',');
  write_key(out, "match_percentage"); write_string(out, match_percentage()); out.push_back(',');
  write_key(out, "comparison_method"); write_string(out, comparison_method()); out.push_back(',');
  write_key(out, "total_size"); write_u64(out, total_size); out.push_back(',');
  write_key(out, "formatted_total_size"); write_string(out, formatted_total_size()); out.push_back(',');
  write_key(out, "files"); write_records(out, files);
  out.push_back('}');
}

void ScanProgress::serialize(std::string& out) const {
  out.push_back('{');
  // A non-finite progress becomes null through write_f64.
  write_key(out, "progress"); write_f64(out, progress); out.push_back(',');
  write_key(out, "current_file"); write_string(out, current_file);
  out.push_back('}');
}

void ScanResult::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "groups"); write_records(out, groups); out.push_back(',');
  write_key(out, "skipped_files"); write_text_list(out, skipped_files);
  out.push_back('}');
}

void ActionProgress::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "progress"); write_f64(out, progress); out.push_back(',');
  write_key(out, "current_file"); write_string(out, current_file); out.push_back(',');
  write_key(out, "action"); write_string(out, action);
  out.push_back('}');
}

void ActionResult::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "successful"); write_text_list(out, successful); out.push_back(',');
  write_key(out, "failed");
  // Each pair becomes a two-item array [first,second] of strings.
  write_list(out, failed, [](std::string& o, const std::pair<std::string, std::string>& f) {
    o.push_back('[');
    write_string(o, f.first);
    o.push_back(',');
    write_string(o, f.second);
    o.push_back(']');
  });
  out.push_back('}');
}

void SystemIcon::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "width"); write_u64(out, width); out.push_back(',');
  write_key(out, "height"); write_u64(out, height); out.push_back(',');
  write_key(out, "rgba");
  // Reserves an upper bound for the list: each byte takes at most three digits and a comma, plus
  // the two brackets. For example, 4 bytes need at most 18.
  out.reserve(out.size() + rgba.size() * 4 + 2);
  write_list(out, rgba, [](std::string& o, std::uint8_t b) { write_u64(o, b); });
  out.push_back('}');
}

void PathInfo::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "is_dir"); write_bool(out, is_dir); out.push_back(',');
  write_key(out, "size"); write_u64(out, size);
  out.push_back('}');
}

void SystemDrive::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "id"); write_string(out, id); out.push_back(',');
  write_key(out, "name"); write_string(out, name); out.push_back(',');
  write_key(out, "mount_point"); write_string(out, mount_point); out.push_back(',');
  write_key(out, "is_removable"); write_bool(out, is_removable); out.push_back(',');
  write_key(out, "total_space"); write_u64(out, total_space);
  out.push_back('}');
}

namespace {

using json::key_size;
using json::string_size;
using json::u64_size;

// Brackets and commas of a list of `n` items.
std::size_t list_size(std::size_t n) { return 2 + (n == 0 ? 0 : n - 1); }

// Counts 2 braces and 6 commas for the seven members of FileInfo::serialize. key_size fits because
// none of these keys needs escaping.
std::size_t file_size(const FileInfo& f) {
  return 2 + 6 + key_size("id") + string_size(f.id()) + key_size("name") + string_size(f.name()) + key_size("path") +
         string_size(f.path()) + key_size("full_path") + string_size(f.full_path()) + key_size("size") + u64_size(f.size()) +
         key_size("formatted_size") + string_size(f.formatted_size()) + key_size("extension") + string_size(f.extension());
}

}  // namespace

// Counts 2 braces and 7 commas for the eight members, then the brackets and commas of the files
// list (3 files add 4), plus each file's own size.
std::size_t serialized_size(const DuplicateGroup& g) {
  std::size_t size = 2 + 7 + key_size("id") + string_size(g.id()) + key_size("group_name") + string_size(g.group_name()) +
                     key_size("size_matches") + string_size(g.size_matches()) + key_size("match_percentage") +
                     string_size(g.match_percentage()) + key_size("comparison_method") +
                     string_size(g.comparison_method()) + key_size("total_size") + u64_size(g.total_size) +
                     key_size("formatted_total_size") + string_size(g.formatted_total_size()) + key_size("files") +
                     list_size(g.files.size());
  for (const auto& f : g.files) size += file_size(f);
  return size;
}

std::size_t serialized_size(const ScanResult& result) {
  // Counts 2 braces and the one comma between groups and skipped_files. An empty result comes to 2
  // + 1 + 9 + 2 + 16 + 2 = 32 bytes, which is the length of {"groups":[],"skipped_files":[]}.
  std::size_t size = 2 + 1 + key_size("groups") + list_size(result.groups.size()) + key_size("skipped_files") +
                     list_size(result.skipped_files.size());
  for (const auto& g : result.groups) size += serialized_size(g);
  // Each skipped path counts its escapes, because write_text_list writes it through write_string.
  for (const auto& t : result.skipped_files) size += string_size(t);
  return size;
}

std::string to_json(const ScanResult& result) {
  std::string out;
  // The reserve only sets capacity. If the counted size drifts from what serialize writes, the
  // text is still correct and only costs a reallocation.
  out.reserve(serialized_size(result));
  result.serialize(out);
  return out;
}

std::string to_json(const ActionResult& result) {
  auto out = buffer();
  result.serialize(out);
  return out;
}

std::string to_json(const std::vector<DuplicateGroup>& batch) {
  auto out = buffer();
  write_records(out, batch);
  return out;
}

std::string to_json(const std::vector<SystemDrive>& drives) {
  auto out = buffer();
  write_records(out, drives);
  return out;
}

std::string to_json(const std::optional<PathInfo>& info) {
  // An empty optional gives the JSON literal null, without building a buffer.
  if (!info) return "null";
  auto out = buffer();
  info->serialize(out);
  return out;
}

std::string to_json(const std::optional<SystemIcon>& icon) {
  if (!icon) return "null";
  auto out = buffer();
  icon->serialize(out);
  return out;
}

}  // namespace twinsift
