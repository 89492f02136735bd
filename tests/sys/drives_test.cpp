// The home folder and the drive list: list building, the rules on a mount table the test
// writes, the real machine, and real mounts made in a private mount namespace.
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "support/temp_dir.hpp"
#include "sys/sys.hpp"
#include "sys/volumes.hpp"

namespace twinsift {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// Sets or clears one variable for the length of a test and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the old value before changing it so the destructor can restore it. A null `value` unsets
  // the variable, which the HOME test treats as a case apart from the empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Puts the old value back if there was one. Otherwise it unsets the variable, so one that was
  // absent before the test is absent after it.
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Empty when the variable was unset, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

// The home folder the user database gives for the real user id, or empty when there is no entry.
// It is the expected answer whenever HOME is empty or unset.
std::string database_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_dir : "";
}

// A non-empty HOME is taken as given, blanks and all, with only bytes that are not UTF-8 replaced.
// An empty or missing HOME falls back to the user database.
TEST(HomeDir, FollowsHomeThenTheUserDatabase) {
  struct Case {
    const char* home;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/no/such/folder", "/no/such/folder"},  // existence is not looked at
      {"/home/with blank/\xc3\xa9", "/home/with blank/\xc3\xa9"},
      {"/home/bad\xff", "/home/bad\xef\xbf\xbd"},  // bytes that are not UTF-8 become U+FFFD
      {"", database_home()},
      {nullptr, database_home()},
  };
  // Without a database entry the last two cases would compare against an empty string and could
  // pass for the wrong reason.
  ASSERT_FALSE(database_home().empty());
  for (const auto& c : cases) {
    // Lives for one iteration only, so each case starts from the HOME the test process had.
    ScopedEnv env("HOME", c.home);
    EXPECT_EQ(home_dir(), c.expected) << (c.home ? c.home : "(unset)");
  }
}

TEST(DriveList, HomeEntryThenVolumesWithBlankNamesReplaced) {
  // Fields are name, mount point, removable and total bytes, in the order the expected JSON shows
  // them.
  const std::vector<Volume> volumes = {
      {"", "/", false, 1000},
      {"   ", "/media/x", true, 2000},
      {"\t\xc2\xa0\xe3\x80\x80\xe2\x80\xa8", "/mnt/ws", false, 3},  // tab, NBSP, ideographic, line sep.
      {" Backup ", "/mnt/b", false, 4},  // not blank: kept untrimmed
      {"\xe2\x80\x8b", "/mnt/zw", false, 5},  // zero-width space is not White_Space
      {"Disk\xff", "/mnt/bad\xfe", true, 6},
  };
  // The first four names consist only of Unicode white space (plain spaces, tab, no-break,
  // ideographic, line separator), so each becomes "Drive (<mount point>)". " Backup " and the
  // zero-width space have other characters and are kept untouched. Bytes that are not UTF-8 turn
  // into U+FFFD in both name and mount point.
  const auto drives = drive_list(std::string("/home/u"), volumes);
  const std::string json = to_json(drives);
  // The home entry comes first with total_space 0. Volumes get drive_N by their input index, so
  // the first volume is drive_0 even with home ahead of it.
  EXPECT_EQ(json,
            "[{\"id\":\"home_dir\",\"name\":\"User Base Directory\",\"mount_point\":\"/home/u\","
            "\"is_removable\":false,\"total_space\":0},"
            "{\"id\":\"drive_0\",\"name\":\"Drive (/)\",\"mount_point\":\"/\",\"is_removable\":false,"
            "\"total_space\":1000},"
            "{\"id\":\"drive_1\",\"name\":\"Drive (/media/x)\",\"mount_point\":\"/media/x\","
            "\"is_removable\":true,\"total_space\":2000},"
            "{\"id\":\"drive_2\",\"name\":\"Drive (/mnt/ws)\",\"mount_point\":\"/mnt/ws\","
            "\"is_removable\":false,\"total_space\":3},"
            "{\"id\":\"drive_3\",\"name\":\" Backup \",\"mount_point\":\"/mnt/b\",\"is_removable\":false,"
            "\"total_space\":4},"
            "{\"id\":\"drive_4\",\"name\":\"\xe2\x80\x8b\",\"mount_point\":\"/mnt/zw\",\"is_removable\":false,"
            "\"total_space\":5},"
            "{\"id\":\"drive_5\",\"name\":\"Disk\xef\xbf\xbd\",\"mount_point\":\"/mnt/bad\xef\xbf\xbd\","
            "\"is_removable\":true,\"total_space\":6}]");
}

// With no home the list starts directly at drive_0. With nothing at all it is an empty JSON array.
TEST(DriveList, NoHomeAndNoVolumes) {
  EXPECT_EQ(to_json(drive_list(std::nullopt, {{"", "/", false, 1}})),
            "[{\"id\":\"drive_0\",\"name\":\"Drive (/)\",\"mount_point\":\"/\",\"is_removable\":false,"
            "\"total_space\":1}]");
  EXPECT_EQ(to_json(drive_list(std::nullopt, {})), "[]");
}

// Type alone rejects pseudo, network and FUSE file systems other than fuseblk. Some places (/boot,
// /run, /dev) are refused even for ext4. tmpfs is kept only at "/". "/bootstrap" shows the /boot
// rule matches whole path components, not a name prefix.
TEST(UserVolume, KeepsRealFileSystemsOnly) {
  struct Case {
    const char* mount_point;
    const char* type;
    bool expected;
  } cases[] = {
      {"/", "ext4", true},       {"/", "overlay", true},          {"/", "tmpfs", true},
      {"/home", "btrfs", true},  {"/mnt/data", "xfs", true},      {"/media/u/USB", "vfat", true},
      {"/run/media/u/S", "exfat", true}, {"/mnt/win", "fuseblk", true}, {"/srv/z", "zfs", true},
      {"/proc", "proc", false},  {"/sys", "sysfs", false},        {"/sys/fs/cgroup", "cgroup2", false},
      {"/dev/pts", "devpts", false}, {"/dev/shm", "tmpfs", false}, {"/run", "tmpfs", false},
      {"/run/user/1000", "tmpfs", false}, {"/tmp", "tmpfs", false}, {"/mnt/ram", "ramfs", false},
      {"/var/lib/docker/overlay2/x/merged", "overlay", false}, {"/snap/core/1", "squashfs", false},
      {"/mnt/nas", "nfs4", false}, {"/mnt/share", "cifs", false}, {"/home/u/remote", "fuse.sshfs", false},
      {"/run/user/1000/doc", "fuse.portal", false}, {"/boot", "ext4", false}, {"/boot/efi", "vfat", false},
      {"/run/mount/x", "ext4", false}, {"/dev/x", "ext4", false}, {"/bootstrap", "ext4", true},
      {"/proc/sys/fs/binfmt_misc", "binfmt_misc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_user_volume(c.mount_point, c.type), c.expected) << c.mount_point << " " << c.type;
  }
}

// A mount table, label links and block-device folders written by the test. Mount points are
// real folders (their capacity is read); device numbers are those of real loop device nodes, to
// which the label links point.
TEST(ListVolumes, AppliesTheRulesToAMountTable) {
  // Mount points are real folders because statvfs is later called on each expected one to work out
  // its capacity.
  TempDir dir;
  const auto m = [&](const std::string& name) {
    stdfs::create_directories(dir.path() / "m" / name);
    return (dir.path() / "m" / name).string();
  };
  struct stat loop5 {}, loop6 {};
  if (::stat("/dev/loop5", &loop5) != 0 || !S_ISBLK(loop5.st_mode) || ::stat("/dev/loop6", &loop6) != 0) {
    GTEST_SKIP() << "needs the loop device nodes /dev/loop5 and /dev/loop6";
  }
  const std::string plain = m("plain"), labelled = m("with label"), blank = m("blank"),
                    removable = m("usb"), part = m("part"), covered = m("covered"),
                    below_covered = m("covered/inner"), again = m("again"), ram = m("ram");
  std::ofstream(dir.path() / "m" / "afile") << "x";
  const std::string afile = (dir.path() / "m" / "afile").string();
  // mountinfo writes a blank in a path as \040, so "with label" must appear that way in the table.
  const auto esc = [](std::string path) {  // the table's escape for blanks
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
    return out;
  };
  {
    std::ofstream table(dir.path() / "mountinfo");
    // Expected outcome per line: "/" is kept; /proc is dropped by type; plain is kept despite the
    // optional shared:1 field; covered is mounted twice, and mount 29 on top of mount 27 hides 27
    // and its child 28; again repeats plain's device 7:1 and is dropped as a duplicate; ram is
    // tmpfs and is dropped; mount 32 binds a single file and is dropped; the malformed line is
    // skipped.
    table << "20 1 8:1 / / rw - ext4 /dev/nonexistent rw\n"
          << "21 20 0:20 / /proc rw - proc proc rw\n"
          << "22 20 7:1 / " << plain << " rw shared:1 - ext4 /dev/nonexistent1 rw\n"
          << "23 20 7:5 / " << esc(labelled) << " rw - ext4 /dev/loop5 rw\n"
          << "24 20 7:2 / " << blank << " rw - ext4 /dev/nonexistent2 rw\n"
          << "25 20 7:3 / " << removable << " rw - vfat /dev/nonexistent3 rw\n"
          << "26 20 7:4 / " << part << " rw - ext4 /dev/nonexistent4 rw\n"
          << "27 20 7:7 / " << covered << " rw - ext4 /dev/nonexistent7 rw\n"
          << "28 27 7:8 / " << below_covered << " rw - ext4 /dev/nonexistent8 rw\n"
          << "29 27 7:9 / " << covered << " rw - ext4 /dev/nonexistent9 rw\n"
          << "30 20 7:1 / " << again << " rw - ext4 /dev/nonexistent1 rw\n"
          << "31 20 0:40 / " << ram << " rw - tmpfs tmpfs rw\n"
          << "32 20 7:10 /etc/hosts " << afile << " rw - ext4 /dev/nonexistent10 rw\n"
          << "33 20 7:6 / " << m("by-source") << " rw - btrfs /dev/loop6 rw\n"
          << "malformed line\n";
  }
  const auto labels = dir.path() / "labels";
  stdfs::create_directories(labels);
  // Link names use \x20 for a blank. "My Disk" names loop5 (7:5), and "\x20\x20" gives loop6's
  // volume a name of two spaces. The /dev/null link is not a block device and must match nothing.
  stdfs::create_symlink("/dev/loop5", labels / "My\\x20Disk");
  stdfs::create_symlink("/dev/loop6", labels / "\\x20\\x20");
  stdfs::create_symlink("/dev/null", labels / "NotABlockDevice");
  const auto blocks = dir.path() / "block";
  const auto devices = dir.path() / "devices";
  // Each device folder is reached from block/<major:minor> through a folder link. A null flag
  // leaves the folder without a removable file.
  const auto add_device = [&](const std::string& number, const std::string& folder, const char* removable_flag) {
    stdfs::create_directories(devices / folder);
    if (removable_flag) std::ofstream(devices / folder / "removable") << removable_flag << "\n";
    stdfs::create_directories(blocks);
    stdfs::create_directory_symlink(devices / folder, blocks / number);
  };
  // Flag 0, so plain (and its duplicate) count as fixed.
  add_device("7:1", "virtual/block/loop1", "0");
  // Says 0, yet its mount is expected to be removable; the path runs through usb1.
  add_device("7:3", "pci0000:00/usb1/1-1/host0/block/sdz", "0");  // on USB, claims fixed
  // The partition has no flag of its own. The parent disk's flag, written next, makes it
  // removable.
  add_device("7:4", "platform/mmc0/block/mmcblk9/mmcblk9p1", nullptr);  // partition: ask the disk
  std::ofstream(devices / "platform/mmc0/block/mmcblk9/removable") << "1\n";
  add_device("7:5", "virtual/block/loop5", "1");

  // Mount table, label folder and block folder, in that order, replacing the system's own.
  const auto volumes = list_volumes({(dir.path() / "mountinfo").string(), labels.string(), blocks.string()});
  struct Expected {
    std::string name, mount_point;
    bool removable;
  };
  // Order follows the table once rejected, hidden and duplicate lines are removed.
  const std::vector<Expected> expected = {
      {"", "/", false},
      {"", plain, false},
      {"My Disk", labelled, true},
      {"", blank, false},
      {"", removable, true},
      {"", part, true},
      {"", covered, false},  // the mount on top; the one below and its inner mount are hidden
      {"  ", dir.path().string() + "/m/by-source", false},  // device found through its source node
  };
  ASSERT_EQ(volumes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    struct statvfs vfs {};
    // These mount points are plain folders, so the expected capacity is f_blocks times f_frsize of
    // whatever file system holds each folder.
    ASSERT_EQ(::statvfs(expected[i].mount_point.c_str(), &vfs), 0);
    EXPECT_EQ(volumes[i].name, expected[i].name) << i;
    EXPECT_EQ(volumes[i].mount_point, expected[i].mount_point) << i;
    EXPECT_EQ(volumes[i].is_removable, expected[i].removable) << i;
    EXPECT_EQ(volumes[i].total_space, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize) << i;
  }
  // A missing mount table yields an empty list, not an error.
  EXPECT_TRUE(list_volumes({(dir.path() / "absent").string(), labels.string(), blocks.string()}).empty());
}

TEST(SystemDrives, ThisMachineListsHomeThenTheRootVolume) {
  // A home folder that does not exist is still listed, which shows existence is not checked.
  ScopedEnv env("HOME", "/no/such/home");
  const auto drives = get_system_drives();
  ASSERT_GE(drives.size(), 2u);
  EXPECT_EQ(drives[0].id, "home_dir");
  EXPECT_EQ(drives[0].name, "User Base Directory");
  EXPECT_EQ(drives[0].mount_point, "/no/such/home");
  EXPECT_FALSE(drives[0].is_removable);
  EXPECT_EQ(drives[0].total_space, 0u);
  // The root volume is mounted first, so it is drive_0 whatever else is mounted.
  EXPECT_EQ(drives[1].id, "drive_0");
  EXPECT_EQ(drives[1].mount_point, "/");
  EXPECT_FALSE(drives[1].name.empty());
  // From index 1 on, ids count from drive_0, each volume reports a non-zero size, and none lies
  // under a system folder.
  for (std::size_t i = 1; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].id, "drive_" + std::to_string(i - 1));
    EXPECT_GT(drives[i].total_space, 0u) << drives[i].mount_point;
    for (const char* system : {"/proc", "/sys", "/dev", "/run/"}) {
      EXPECT_FALSE(drives[i].mount_point.starts_with(system)) << drives[i].mount_point;
    }
  }
}

// Real mounts in a private mount namespace of a child: an unlabelled ext4 image (blank name),
// the same file system bound at a second folder, a tmpfs, a single bound file, and an ext4
// image covered by a tmpfs. Only the first ext4 mount may appear, after the root volume.
TEST(SystemDrives, RealMountsInAPrivateNamespace) {
  TempDir dir;
  const auto image = (dir.path() / "volume.img").string();
  const auto hidden_image = (dir.path() / "hidden.img").string();
  // Each image is an 8 MiB file formatted as ext4; without mkfs.ext4 the test is skipped.
  for (const auto& img : {image, hidden_image}) {
    { std::ofstream(img).put('\0'); }
    stdfs::resize_file(img, 8u << 20);
    if (testing::run_program({"mkfs.ext4", "-q", "-F", img}) != 0) GTEST_SKIP() << "mkfs.ext4 is missing";
  }
  const auto point = dir.path() / "vol";
  for (const char* name : {"vol", "bound", "ram", "hidden"}) stdfs::create_directories(dir.path() / name);
  std::ofstream(dir.path() / "file") << "x";
  std::ofstream(dir.path() / "file-target") << "y";

  // The child makes every mount private in a namespace of its own, so nothing it mounts reaches
  // the test process. Exit codes 10 to 17 name the step that failed.
  const auto result = testing::run_in_child([&](const auto& write) {
    if (::unshare(CLONE_NEWNS) != 0) return 10;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
    if (testing::run_program({"mount", "-o", "loop", image, point.string()}) != 0) return 12;
    if (::mount(point.c_str(), (dir.path() / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 13;
    if (::mount("tmpfs", (dir.path() / "ram").c_str(), "tmpfs", 0, "size=1m") != 0) return 14;
    if (::mount((dir.path() / "file-target").c_str(), (dir.path() / "file").c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
      return 15;
    }
    if (testing::run_program({"mount", "-o", "loop", hidden_image, (dir.path() / "hidden").string()}) != 0) {
      return 16;
    }
    // The tmpfs covers hidden.img's mount, so that ext4 must not be listed, and the tmpfs is
    // refused by type.
    if (::mount("tmpfs", (dir.path() / "hidden").c_str(), "tmpfs", 0, "size=1m") != 0) return 17;
    write(to_json(get_system_drives()));
    return 0;
  });
  // Only a missing namespace or loop device counts as an environment without support; any other
  // non-zero code fails the test.
  if (result.exit_code == 10 || result.exit_code == 12) GTEST_SKIP() << "no mount namespace or loop device here";
  ASSERT_EQ(result.exit_code, 0);

  const auto drives = nlohmann::json::parse(result.output);
  ASSERT_GE(drives.size(), 3u);
  EXPECT_EQ(drives[1]["mount_point"], "/");
  const std::string base = dir.str();
  std::vector<nlohmann::json> ours;
  // Only drives below the temp folder are compared, so the machine's other mounts cannot disturb
  // the count.
  for (const auto& drive : drives) {
    if (drive["mount_point"].get<std::string>().starts_with(base)) ours.push_back(drive);
  }
  // bound repeats vol's file system, ram is tmpfs, file is a single-file bind and hidden is
  // covered, so only vol remains.
  ASSERT_EQ(ours.size(), 1u) << result.output;
  EXPECT_EQ(ours[0]["mount_point"], point.string());
  // The image has no label, so the blank name becomes "Drive (<mount point>)".
  EXPECT_EQ(ours[0]["name"], "Drive (" + point.string() + ")");
  EXPECT_EQ(ours[0]["is_removable"], false);
  const auto total = ours[0]["total_space"].get<std::uint64_t>();
  // On the 8 MiB image, ext4's own metadata takes part of the space, so the total lies between 4
  // MiB and 8 MiB.
  EXPECT_GT(total, 4u << 20);
  EXPECT_LE(total, 8u << 20);
  // Ids follow mount order, and vol is the last mount that is kept, so it holds the final id.
  EXPECT_EQ(ours[0]["id"], drives.back()["id"]);  // mounted last, listed last
}

}  // namespace
}  // namespace twinsift
