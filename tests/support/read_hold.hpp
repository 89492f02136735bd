// Holds the reads of one file, so that a test can act while a copy of it is under way: the
// first read of the file, by any process, waits until the hold is released. Built on fanotify
// permission events, which need CAP_SYS_ADMIN.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace twinsift::testing {

class ReadHold {
 public:
  /// Marks `file`; ok() is false (error() the reason) when this process may not.
  explicit ReadHold(const std::string& file) {
    group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (group_ < 0) {
      error_ = errno;
      return;
    }
    if (::fanotify_mark(group_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
      error_ = errno;
      ::close(group_);
      group_ = -1;
    }
  }
  ~ReadHold() { release(); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

  bool ok() const { return group_ >= 0; }
  int error() const { return error_; }

  /// Waits until a read of the file is held, at most `seconds` (a bound for a test that goes
  /// wrong, not a measure). True when one is held.
  bool wait_for_read(int seconds = 30) {
    if (group_ < 0) return false;
    if (held_ >= 0) return true;
    for (;;) {
      pollfd p{group_, POLLIN, 0};
      if (::poll(&p, 1, seconds * 1000) <= 0) return false;
      fanotify_event_metadata event{};
      const ssize_t n = ::read(group_, &event, sizeof event);
      if (n < static_cast<ssize_t>(sizeof event) || event.vers != FANOTIFY_METADATA_VERSION) return false;
      if ((event.mask & FAN_ACCESS_PERM) != 0 && event.fd >= 0) {
        held_ = event.fd;
        return true;
      }
      if (event.fd >= 0) ::close(event.fd);
    }
  }

  /// Lets the held read and every later one go. Also done by the destructor.
  void release() {
    if (held_ >= 0) {
      const fanotify_response allow{held_, FAN_ALLOW};
      [[maybe_unused]] const ssize_t n = ::write(group_, &allow, sizeof allow);
      ::close(held_);
      held_ = -1;
    }
    // Closing the group lets any read still waiting go.
    if (group_ >= 0) ::close(group_);
    group_ = -1;
  }

 private:
  int group_ = -1;
  int held_ = -1;
  int error_ = 0;
};

}  // namespace twinsift::testing
