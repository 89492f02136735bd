#include "ipc/records.hpp"

#include "ipc/json_writer.hpp"

namespace twinsift {
namespace {

using json::write_bool;
using json::write_f64;
using json::write_key;
using json::write_string;
using json::write_u64;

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

std::string buffer() {
  std::string out;
  out.reserve(128);
  return out;
}

}  // namespace

void FileInfo::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "id"); write_string(out, id); out.push_back(',');
  write_key(out, "name"); write_string(out, name); out.push_back(',');
  write_key(out, "path"); write_string(out, path); out.push_back(',');
  write_key(out, "full_path"); write_string(out, full_path); out.push_back(',');
  write_key(out, "size"); write_u64(out, size); out.push_back(',');
  write_key(out, "formatted_size"); write_string(out, formatted_size); out.push_back(',');
  write_key(out, "extension"); write_string(out, extension);
  out.push_back('}');
}

void DuplicateGroup::serialize(std::string& out) const {
  out.push_back('{');
  write_key(out, "id"); write_string(out, id); out.push_back(',');
  write_key(out, "group_name"); write_string(out, group_name); out.push_back(',');
  write_key(out, "size_matches"); write_string(out, size_matches); out.push_back(',');
  write_key(out, "match_percentage"); write_string(out, match_percentage); out.push_back(',');
  write_key(out, "comparison_method"); write_string(out, comparison_method); out.push_back(',');
  write_key(out, "total_size"); write_u64(out, total_size); out.push_back(',');
  write_key(out, "formatted_total_size"); write_string(out, formatted_total_size); out.push_back(',');
  write_key(out, "files"); write_records(out, files);
  out.push_back('}');
}

void ScanProgress::serialize(std::string& out) const {
  out.push_back('{');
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

std::string to_json(const ScanResult& result) {
  auto out = buffer();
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
