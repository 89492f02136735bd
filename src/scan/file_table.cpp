#include "scan/file_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/path_text.hpp"

namespace twinsift::scan {

// Each text is followed by a NUL so that its bytes can go straight to open().
std::string_view FileTable::store(std::string_view bytes) {
  const std::size_t need = bytes.size() + 1;
  if (need > kBlockSize) {
    // A text longer than a block gets a block of its own; the current block stays in use.
    auto& block = oversized_.emplace_back(std::make_unique<char[]>(need));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    return {block.get(), bytes.size()};
  }
  if (kBlockSize - block_used_ < need) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, bytes.data(), bytes.size());
  at[bytes.size()] = '\0';
  block_used_ += need;
  return {at, bytes.size()};
}

namespace {

// The name, when it ends the path; a name too long for the record's field (no file system
// allows one) or one that does not end the path is looked up again.
std::optional<std::string_view> name_at_end(std::string_view path, std::optional<std::string_view> name) {
  if (!name || name->size() > path.size() || name->size() > UINT16_MAX ||
      path.substr(path.size() - name->size()) != *name) {
    name = last_component(path);
    // A last component followed by separators or "." is not at the end; keep none there.
    if (!name || name->data() + name->size() != path.data() + path.size()) return std::nullopt;
    if (name->size() > UINT16_MAX) return std::nullopt;
  }
  return name;
}

}  // namespace

FolderIndex FileTable::folder_of(std::string_view folder) {
  if (last_folder_ != kNoFolder && folders_[last_folder_] == folder) return last_folder_;
  if (const auto it = folder_index_.find(folder); it != folder_index_.end()) {
    last_folder_ = it->second;
    return last_folder_;
  }
  const std::string_view stored = store(folder);
  last_folder_ = static_cast<FolderIndex>(folders_.size());
  folders_.push_back(stored);
  folder_index_.emplace(stored, last_folder_);
  return last_folder_;
}

std::uint32_t FileTable::device_of(dev_t device) {
  // A scan meets few devices; the last one is nearly always the one.
  for (std::size_t i = devices_.size(); i-- > 0;) {
    if (devices_[i] == device) return static_cast<std::uint32_t>(i);
  }
  devices_.push_back(device);
  return static_cast<std::uint32_t>(devices_.size() - 1);
}

void FileTable::push(const FileRecord& record) {
  if ((size_ & (kChunkSize - 1)) == 0) {
    chunks_.push_back(std::make_unique_for_overwrite<FileRecord[]>(kChunkSize));
  }
  chunks_.back()[size_ & (kChunkSize - 1)] = record;
  ++size_;
}

void FileTable::add(std::string_view path, std::uint64_t size, fs::FileId id, Reached reached,
                    std::optional<std::string_view> name) {
  name = name_at_end(path, name);
  FileRecord record;
  // A name that ends the path with a separator before it is filed under its folder.
  const std::size_t folder_size = name ? path.size() - name->size() : 0;
  if (name && !name->empty() && folder_size > 0 && path[folder_size - 1] == '/') {
    record.folder = folder_of(path.substr(0, folder_size));
    const std::string_view stored = store(*name);
    record.text = stored.data();
    record.text_size = static_cast<std::uint32_t>(stored.size());
  } else {
    const std::string_view stored = store(path);
    record.text = stored.data();
    record.text_size = static_cast<std::uint32_t>(stored.size());
  }
  record.name_size = static_cast<std::uint16_t>(name ? name->size() : 0);
  record.size = size;
  record.inode = static_cast<std::uint64_t>(id.ino);
  record.device = device_of(id.dev);
  record.reached = reached;
  push(record);
}

void FileTable::add_unreadable(std::string_view path) {
  const std::string_view stored = store(path);
  FileRecord record;
  record.text = stored.data();
  record.text_size = static_cast<std::uint32_t>(stored.size());
  const auto name = name_at_end(path, std::nullopt);
  record.name_size = static_cast<std::uint16_t>(name ? name->size() : 0);
  record.state = FileState::Skipped;
  record.device = device_of(0);
  push(record);
}

void FileTable::append_path(FileIndex i, std::string& out) const {
  const FileRecord& r = (*this)[i];
  if (r.folder != kNoFolder) out.append(folders_[r.folder]);
  out.append(r.text, r.text_size);
}

std::string_view FileTable::path(FileIndex i, std::string& out) const {
  out.clear();
  append_path(i, out);
  return out;
}

}  // namespace twinsift::scan
