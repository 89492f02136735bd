// A tree with everything a walk treats specially: a folder large enough to be read in several
// pieces, hidden names, names that are not UTF-8, file and folder links and a broken one, a hard
// link, a bind mount of a sibling folder, unreadable folders, a FIFO, an empty folder and deep
// nesting, with files of equal and of different content. Used to show that walks that differ
// only in how they read the tree give the same answers.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/capability.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace twinsift::testing {

/// Builds the tree below `dir`/root and returns the root. Unmounts on destruction.
class OddTree {
 public:
  explicit OddTree(const TempDir& dir) : root_((dir.path() / "root").string()) {
    namespace fs = std::filesystem;
    auto content = [](int i) { return std::string(static_cast<std::size_t>(40 + i % 23), static_cast<char>('a' + i % 7)); };
    for (int i = 0; i < 600; ++i) dir.write("root/many/f" + std::to_string(i) + ".txt", content(i));
    dir.write("root/.hidden/.h.txt", content(1));
    dir.write("root/.hidden/h.txt", content(2));
    dir.write("root/.dot.txt", content(3));
    dir.write("root/caf\xE9.txt", content(4));              // Latin-1, not UTF-8
    dir.write("root/\xFF\xFE/inner\x80.txt", content(5));
    dir.write("root/\xFF\xFE/ok.txt", content(6));
    dir.write("root/a/b/c/d/e/deep.txt", content(7));
    dir.write("root/a/b/f1.txt", content(8));
    dir.write("root/sub/s1.txt", content(9));
    dir.write("root/sub/s2.txt", content(10));
    dir.write("root/locked/inside.txt", content(11));
    dir.write("root/a/locked2/inside.txt", content(12));
    dir.write("root/outside-target.txt", content(13));
    fs::create_directories(root_ + "/empty");
    fs::create_directories(root_ + "/again");
    fs::create_directories(root_ + "/links");
    fs::create_symlink(root_ + "/many/f1.txt", root_ + "/links/file-link.txt");
    fs::create_directory_symlink(root_ + "/sub", root_ + "/links/folder-link");
    fs::create_symlink(root_ + "/nowhere", root_ + "/links/broken");
    fs::create_hard_link(root_ + "/many/f2.txt", root_ + "/links/hard.txt");
    ::mkfifo((root_ + "/links/fifo").c_str(), 0600);
    ::chmod((root_ + "/locked").c_str(), 0);
    ::chmod((root_ + "/a/locked2").c_str(), 0);
    bound_ = ::mount((root_ + "/sub").c_str(), (root_ + "/again").c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~OddTree() {
    if (bound_) ::umount2((root_ + "/again").c_str(), MNT_DETACH);
    ::chmod((root_ + "/locked").c_str(), 0700);
    ::chmod((root_ + "/a/locked2").c_str(), 0700);
  }
  OddTree(const OddTree&) = delete;
  OddTree& operator=(const OddTree&) = delete;

  const std::string& root() const { return root_; }
  /// False when mount --bind is not permitted here.
  bool bound() const { return bound_; }

 private:
  std::string root_;
  bool bound_ = false;
};

/// Runs `work` on a thread of its own that has given up the right to read past permission bits,
/// so that folders with mode 0 are unreadable even to root; threads it starts inherit that.
inline void without_permission_override(const std::function<void()>& work) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
      data[0].effective &= ~dropped;
      ::syscall(SYS_capset, &header, data);
    }
    work();
  }).join();
}

}  // namespace twinsift::testing
