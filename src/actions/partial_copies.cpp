/*
 * Keeps the registry of temporary files under one mutex: create makes and records a file in a
 * single locked step, commit hands that lock to the caller inside a Commit so remove_all waits
 * until a rename finishes, forget drops a record after its rename, remove unlinks one file, and
 * remove_all unlinks every recorded file and sets closed_ so later creates and commits refuse.
 */
#include "actions/partial_copies.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace twinsift::actions {
namespace {

// Uses 64 random bits; when getrandom yields fewer bytes, it mixes monotonic time with the pid
// instead, and the O_EXCL retries in create handle any clash.
std::string temporary_name() {
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<unsigned long long>(now.tv_nsec) ^
           (static_cast<unsigned long long>(now.tv_sec) << 30) ^
           static_cast<unsigned long long>(::getpid());
  }
  char text[48];
  std::snprintf(text, sizeof text, ".twinsift-%016llx.part", bits);
  return text;
}

}  // namespace

std::expected<PartialCopies::Created, int> PartialCopies::create(int folder_fd, mode_t mode) {
  // Created and recorded in one step under the lock: a temporary file that exists is always one
  // that remove_all can see.
  const std::lock_guard lock(mutex_);
  if (closed_) return std::unexpected(ECANCELED);
  // Each EEXIST draws a fresh name, any other error returns at once, and 16 clashes in a row give
  // EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporary_name();
    UniqueFd fd(::openat(folder_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
    if (fd) {
      const std::uint64_t id = next_id_++;
      entries_.push_back(Entry{id, folder_fd, name});
      return Created{id, std::move(name), std::move(fd)};
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

PartialCopies::Commit PartialCopies::commit() {
  std::unique_lock lock(mutex_);
  // The lock stays held even when closed, so the caller's Commit still excludes others until it is
  // destroyed.
  const bool open = !closed_;
  return Commit(std::move(lock), open);
}

// Takes no lock itself: the Commit argument stands for mutex_ already held by the caller.
void PartialCopies::forget(const Commit&, std::uint64_t id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void PartialCopies::remove(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(entries_, id, &Entry::id);
  if (found == entries_.end()) return;
  ::unlinkat(found->folder_fd, found->name.c_str(), 0);
  entries_.erase(found);
}

void PartialCopies::remove_all() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const Entry& e : entries_) ::unlinkat(e.folder_fd, e.name.c_str(), 0);
  entries_.clear();
}

}  // namespace twinsift::actions
