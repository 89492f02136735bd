#include "scan/file_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/path_text.hpp"

namespace twinsift::scan {

// Each path is followed by a NUL so that its bytes can go straight to open().
std::string_view FileTable::store(std::string_view path) {
  const std::size_t need = path.size() + 1;
  if (need > kBlockSize) {
    // A path longer than a block gets a block of its own; the current block stays in use.
    auto& block = oversized_.emplace_back(std::make_unique<char[]>(need));
    std::memcpy(block.get(), path.data(), path.size());
    block[path.size()] = '\0';
    return {block.get(), path.size()};
  }
  if (kBlockSize - block_used_ < need) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  std::memcpy(at, path.data(), path.size());
  at[path.size()] = '\0';
  block_used_ += need;
  return {at, path.size()};
}

namespace {

// The name must end the path; a name too long for the record's field (no file system allows
// one) is looked up again.
std::uint16_t name_size_of(std::string_view path, std::optional<std::string_view> name) {
  if (!name || name->size() > path.size() || name->size() > UINT16_MAX ||
      path.substr(path.size() - name->size()) != *name) {
    name = last_component(path);
    if (!name) return 0;
    // A last component followed by separators or "." is not at the end; keep none there.
    if (name->data() + name->size() != path.data() + path.size()) return 0;
  }
  return static_cast<std::uint16_t>(std::min<std::size_t>(name->size(), UINT16_MAX));
}

}  // namespace

void FileTable::push(const FileRecord& record) {
  if ((size_ & (kChunkSize - 1)) == 0) {
    chunks_.push_back(std::make_unique_for_overwrite<FileRecord[]>(kChunkSize));
  }
  chunks_.back()[size_ & (kChunkSize - 1)] = record;
  ++size_;
}

void FileTable::add(std::string_view path, std::uint64_t size, fs::FileId id, Reached reached,
                    std::optional<std::string_view> name) {
  const std::string_view stored = store(path);
  push(FileRecord{stored.data(), size, id, static_cast<std::uint32_t>(stored.size()),
                  name_size_of(path, name), FileState::Usable, reached});
}

void FileTable::add_unreadable(std::string_view path) {
  const std::string_view stored = store(path);
  push(FileRecord{stored.data(), 0, {}, static_cast<std::uint32_t>(stored.size()),
                  name_size_of(path, std::nullopt), FileState::Skipped, Reached::Directly});
}

}  // namespace twinsift::scan
