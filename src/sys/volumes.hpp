// The mounted volumes that the drive list shows, and how the list is put together. Split from
// get_system_drives so that the rules can be exercised on tables the tests write themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.hpp"

namespace twinsift {

/// Where the system describes its mounts, file-system labels and block devices.
struct VolumeSources {
  std::string mount_table = "/proc/self/mountinfo";
  std::string labels = "/dev/disk/by-label";  // udev's links, named after the labels
  std::string block_devices = "/sys/dev/block";  // one entry per "major:minor"
};

/// One user-visible volume, as bytes (not yet text).
struct Volume {
  std::string name;  // the file-system label; empty when it has none
  std::string mount_point;
  bool is_removable = false;
  std::uint64_t total_space = 0;  // bytes
};

/// Whether a mount of `fs_type` at `mount_point` is one a user browses: not a kernel, memory,
/// network or package-image file system, and not below /proc, /sys, /dev, /run (except
/// /run/media), /boot, /efi or /snap. The root folder always is. Any thread.
bool is_user_volume(std::string_view mount_point, std::string_view fs_type);

/// Reads the mount table and keeps, in its order, the visible mounts (not covered by a later
/// mount) of user volumes whose mount point is a folder and whose capacity can be read; a file
/// system mounted at several places is listed at its first. An unreadable mount table gives an
/// empty list. Any thread.
std::vector<Volume> list_volumes(const VolumeSources& sources);

/// True when `text` (UTF-8) is empty or holds only Unicode White_Space characters.
bool is_blank_text(std::string_view text);

/// The drive list: the home-folder entry when `home` is known, then one entry per volume
/// ("drive_0" upward), blank names replaced by "Drive ({mount_point})". Never fails; any thread.
std::vector<SystemDrive> drive_list(const std::optional<std::string>& home, const std::vector<Volume>& volumes);

}  // namespace twinsift
