// How the drive list is chosen on Linux.
//
// The mount table (/proc/self/mountinfo) lists every mount of this process's namespace in the
// order the system keeps them. A mount is shown when all of these hold:
//   - it is visible: no other mount is stacked on the same folder above it, and the mount it
//     hangs from is visible itself (a stacked mount hides everything mounted below the old one);
//   - it is a user volume (is_user_volume): not a kernel interface (proc, sysfs, cgroup, devpts,
//     ...), not memory-backed (tmpfs, ramfs), not a network or FUSE file system, not an overlay
//     or package image (container layers, snaps), and not mounted below the system's own folders.
//     The root folder is always a user volume, whatever carries it (in a container it is an
//     overlay), because it is where the user's files live;
//   - its mount point is a folder (containers bind single files such as /etc/hosts);
//   - its capacity can be read (statvfs) and is not zero;
//   - its file system was not listed already (a bind mount of a listed volume adds nothing).
// The name is the file-system label as udev publishes it; a volume without one gets an empty
// name, which the list turns into "Drive ({mount_point})". A volume is removable when its block
// device (or, for a partition, the disk it belongs to) says so in sysfs, or when it hangs off a
// USB bus, where the desktop offers to eject it even if the device claims to be fixed.
#include "sys/volumes.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "sys/sys.hpp"
#include "util/path_text.hpp"

namespace twinsift {
namespace {

struct MountLine {
  long id = 0;
  long parent = 0;
  dev_t device = 0;
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// Mount-table fields escape blank, tab, line feed and backslash as three octal digits.
std::string unescape_octal(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto digit = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// "36 35 98:0 /root /mnt rw,noatime shared:1 - ext4 /dev/sda1 rw": the optional fields end at
// the lone "-", after which come the type and the source.
std::optional<MountLine> parse_mount_line(std::string_view line) {
  const auto fields = split_blanks(line);
  if (fields.size() < 7) return std::nullopt;
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 1 >= fields.size()) return std::nullopt;
  MountLine mount;
  char* end = nullptr;
  const std::string id(fields[0]), parent(fields[1]), device(fields[2]);
  mount.id = std::strtol(id.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  mount.parent = std::strtol(parent.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  const auto colon = device.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const unsigned long major_number = std::strtoul(device.c_str(), &end, 10);
  if (end != device.c_str() + colon) return std::nullopt;
  const unsigned long minor_number = std::strtoul(device.c_str() + colon + 1, &end, 10);
  if (*end != '\0') return std::nullopt;
  mount.device = makedev(static_cast<unsigned>(major_number), static_cast<unsigned>(minor_number));
  mount.mount_point = unescape_octal(fields[4]);
  mount.fs_type = unescape_octal(fields[dash + 1]);
  if (dash + 2 < fields.size()) mount.source = unescape_octal(fields[dash + 2]);
  return mount;
}

std::vector<MountLine> read_mount_table(const std::string& path) {
  std::vector<MountLine> mounts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto mount = parse_mount_line(line)) mounts.push_back(std::move(*mount));
  }
  return mounts;
}

// Marks each mount that a path lookup can reach. A mount is covered when another one is stacked
// on it (its parent is this mount and it sits on the same folder); the mounts below a covered
// one are out of reach too, except the one stacked on it.
std::vector<bool> visible_mounts(const std::vector<MountLine>& mounts) {
  std::unordered_map<long, std::size_t> by_id;
  for (std::size_t i = 0; i < mounts.size(); ++i) by_id.emplace(mounts[i].id, i);
  std::vector<bool> covered(mounts.size(), false);
  for (const auto& mount : mounts) {
    const auto parent = by_id.find(mount.parent);
    if (parent != by_id.end() && mounts[parent->second].id != mount.id &&
        mounts[parent->second].mount_point == mount.mount_point) {
      covered[parent->second] = true;
    }
  }
  // A mount is reachable when no mount on its chain of parents is covered, the parent that it is
  // itself stacked on excepted. The step bound guards against a loop in a table read while it
  // changed.
  std::vector<bool> visible(mounts.size(), false);
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (covered[i]) continue;
    bool reachable = false;
    std::size_t current = i;
    for (std::size_t steps = 0; steps <= mounts.size(); ++steps) {
      const auto parent = by_id.find(mounts[current].parent);
      if (parent == by_id.end() || parent->second == current) {
        reachable = true;
        break;
      }
      const std::size_t p = parent->second;
      if (covered[p] && mounts[p].mount_point != mounts[current].mount_point) break;
      current = p;
    }
    visible[i] = reachable;
  }
  return visible;
}

bool is_at_or_below(std::string_view path, std::string_view folder) {
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// File systems that are not volumes a user keeps files on: kernel interfaces, memory, network
// shares, container layers and package images.
constexpr std::string_view kNotUserTypes[] = {
    "proc",       "sysfs",     "devtmpfs",   "devpts",     "tmpfs",       "ramfs",      "cgroup",
    "cgroup2",    "cpuset",    "securityfs", "debugfs",    "tracefs",     "configfs",   "fusectl",
    "pstore",     "bpf",       "mqueue",     "hugetlbfs",  "binfmt_misc", "autofs",     "efivarfs",
    "rpc_pipefs", "nfsd",      "selinuxfs",  "nsfs",       "binder",      "rootfs",     "overlay",
    "aufs",       "squashfs",  "nfs",        "nfs4",       "cifs",        "smb3",       "smbfs",
    "9p",         "afs",       "ceph",       "glusterfs",  "lustre",      "ncpfs",      "davfs",
    "virtiofs",   "fuse"};

constexpr std::string_view kSystemFolders[] = {"/proc", "/sys", "/dev", "/run",
                                                            "/boot", "/efi", "/snap"};

std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes every byte outside a safe set of a label as "\xNN".
std::string decode_udev_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int high = hex_value(name[i + 2]);
      const int low = hex_value(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::unordered_map<dev_t, std::string> read_labels(const std::string& folder) {
  std::unordered_map<dev_t, std::string> labels;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return labels;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::stat((folder + "/" + entry->d_name).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    labels.emplace(st.st_rdev, decode_udev_name(name));
  }
  return labels;
}

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

bool is_removable_device(const std::string& block_devices, dev_t device) {
  const std::string link =
      block_devices + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(link.c_str(), nullptr));
  if (!resolved) return false;
  const std::string folder = resolved.get();
  if (folder.find("/usb") != std::string::npos) return true;
  std::string flag = read_first_line(folder + "/removable");
  // A partition has no flag of its own; the disk that holds it is its parent folder.
  if (flag.empty()) flag = read_first_line(folder + "/../removable");
  return flag == "1";
}

// The block device behind a mount: the source node when it is one (btrfs and friends report an
// anonymous device number in the table), otherwise the table's device number.
dev_t backing_device(const MountLine& mount) {
  struct stat st {};
  if (!mount.source.empty() && mount.source.front() == '/' && ::stat(mount.source.c_str(), &st) == 0 &&
      S_ISBLK(st.st_mode)) {
    return st.st_rdev;
  }
  return mount.device;
}

// Decodes one UTF-8 code point at `pos` (the text is valid UTF-8 by construction).
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (pos + length > text.size()) length = 1;
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(pos + k) & 0x3F);
  pos += length;
  return cp;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

bool is_user_volume(std::string_view mount_point, std::string_view fs_type) {
  if (mount_point == "/") return true;
  for (const auto type : kNotUserTypes) {
    if (fs_type == type) return false;
  }
  // FUSE file systems without a block device are network shares or views made by a program
  // (sshfs, rclone, gvfs, the document portal); fuseblk carries a real disk.
  if (fs_type.starts_with("fuse.")) return false;
  if (is_at_or_below(mount_point, "/run/media")) return true;
  for (const auto folder : kSystemFolders) {
    if (is_at_or_below(mount_point, folder)) return false;
  }
  return true;
}

std::vector<Volume> list_volumes(const VolumeSources& sources) {
  const auto mounts = read_mount_table(sources.mount_table);
  const auto visible = visible_mounts(mounts);
  std::unordered_map<dev_t, std::string> labels;
  bool labels_read = false;
  std::unordered_set<dev_t> listed;
  std::vector<Volume> volumes;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const MountLine& mount = mounts[i];
    if (!visible[i] || !is_user_volume(mount.mount_point, mount.fs_type)) continue;
    // The type filter comes first so that a hung network share is never asked for anything.
    struct stat st {};
    if (::stat(mount.mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    struct statvfs vfs {};
    if (::statvfs(mount.mount_point.c_str(), &vfs) != 0 || vfs.f_blocks == 0) continue;
    const dev_t device = backing_device(mount);
    if (!listed.insert(device).second) continue;
    if (!labels_read) {
      labels = read_labels(sources.labels);
      labels_read = true;
    }
    Volume volume;
    if (const auto label = labels.find(device); label != labels.end()) volume.name = label->second;
    volume.mount_point = mount.mount_point;
    volume.is_removable = is_removable_device(sources.block_devices, device);
    volume.total_space = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

bool is_blank_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) return false;
  }
  return true;
}

std::vector<SystemDrive> drive_list(const std::optional<std::string>& home, const std::vector<Volume>& volumes) {
  std::vector<SystemDrive> drives;
  drives.reserve(volumes.size() + 1);
  if (home) {
    drives.push_back(SystemDrive{.id = "home_dir",
                                 .name = "User Base Directory",
                                 .mount_point = *home,
                                 .is_removable = false,
                                 .total_space = 0});
  }
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    const Volume& volume = volumes[k];
    SystemDrive drive;
    drive.id = "drive_" + std::to_string(k);
    drive.mount_point = path_to_text(volume.mount_point);
    drive.name = path_to_text(volume.name);
    if (is_blank_text(drive.name)) drive.name = "Drive (" + drive.mount_point + ")";
    drive.is_removable = volume.is_removable;
    drive.total_space = volume.total_space;
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::vector<SystemDrive> get_system_drives() { return drive_list(home_dir(), list_volumes(VolumeSources{})); }

}  // namespace twinsift
