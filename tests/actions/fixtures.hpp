// Real-file helpers for the file-action tests: scratch folders on a chosen file system, small
// mounts, the immutable attribute, and the progress events decoded from their JSON.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/cancel_flag.hpp"
#include "ipc/records.hpp"
#include "support/recording_emitter.hpp"

namespace twinsift::testing {

namespace fs = std::filesystem;

/// A folder below `base` ("/tmp" is the build disk's ext4 here, "/dev/shm" a tmpfs), removed
/// with everything in it when the test ends.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& base = fs::temp_directory_path()) {
    std::string pattern = (base / "twinsift-actions-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }

  /// Writes `contents` to `relative`, creating parent folders; returns the path as text.
  std::string write(const std::string& relative, const std::string& contents) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }
  std::string mkdir(const std::string& relative) const {
    fs::create_directories(path_ / relative);
    return (path_ / relative).string();
  }

 private:
  fs::path path_;
};

inline bool exists_entry(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The names in a folder, sorted.
inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

/// A tmpfs mounted on `where` for one test, unmounted when it ends. `ok()` is false (with the
/// reason in `error()`) when this process may not mount.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& where, const char* options) : where_(where) {
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0) {
      mounted_ = true;
    } else {
      error_ = errno;
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return mounted_; }
  int error() const { return error_; }
  /// Makes the mounted file system read-only; returns 0 or errno.
  int remount_read_only() const {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? 0 : errno;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
  int error_ = 0;
};

/// Sets the immutable attribute (chattr +i) on a file or folder for one test and clears it
/// when the test ends. Root is refused by an immutable folder where permission bits would not
/// stop it. `ok()` is false when the file system has no such attribute (tmpfs) or it may not
/// be set.
class ImmutableFlag {
 public:
  explicit ImmutableFlag(const fs::path& path) : path_(path) { set_ = change(true) == 0; }
  ~ImmutableFlag() {
    if (set_) change(false);
  }
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;
  bool ok() const { return set_; }

 private:
  int change(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      error = errno;
    } else {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    ::close(fd);
    return error;
  }
  fs::path path_;
  bool set_ = false;
};

/// One "action-progress" event, decoded from the JSON that went out.
struct Progress {
  double progress = 0.0;
  std::string current_file;
  std::string action;
  bool operator==(const Progress&) const = default;
};

inline void PrintTo(const Progress& p, std::ostream* out) {
  *out << "{" << nlohmann::json(p.progress).dump() << ", \"" << p.current_file << "\", \""
       << p.action << "\"}";
}

/// Decodes the events; an event of another name or with another shape fails the decoding
/// (progress -1 and the raw name), so the comparison shows it.
inline std::vector<Progress> progress_events(const std::vector<RecordedEvent>& events) {
  std::vector<Progress> out;
  for (const auto& event : events) {
    if (event.name != kActionProgressEvent) {
      out.push_back({-1.0, event.name, event.payload});
      continue;
    }
    const auto json = nlohmann::json::parse(event.payload);
    out.push_back({json.at("progress").get<double>(), json.at("current_file").get<std::string>(),
                   json.at("action").get<std::string>()});
  }
  return out;
}

inline const Progress kFinalEvent{100.0, "Done", "Finished"};

/// The per-file events of a full run over `files`, then the final one.
inline std::vector<Progress> expected_run(const std::vector<std::string>& files,
                                          const std::string& action) {
  std::vector<Progress> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    out.push_back({static_cast<double>(i) / static_cast<double>(files.size()) * 100.0, files[i], action});
  }
  out.push_back(kFinalEvent);
  return out;
}

/// Records events and sets the stop flag when it sees its `stop_at`-th event (1-based).
class StoppingEmitter : public RecordingEmitter {
 public:
  StoppingEmitter(CancelFlag flag, std::size_t stop_at) : flag_(std::move(flag)), stop_at_(stop_at) {}
  bool emit(std::string_view event, std::string payload_json) override {
    RecordingEmitter::emit(event, std::move(payload_json));
    if (++seen_ == stop_at_) flag_->store(true);
    return true;
  }

 private:
  CancelFlag flag_;
  std::size_t stop_at_;
  std::size_t seen_ = 0;
};

inline CancelFlag new_flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

using Failed = std::vector<std::pair<std::string, std::string>>;
using Paths = std::vector<std::string>;

}  // namespace twinsift::testing
