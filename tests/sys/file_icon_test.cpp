// The file-icon look-up through the real GTK icon theme on an X server of the test's own.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/icons/file_icon.hpp"
#include "support/temp_dir.hpp"
#include "sys/sys.hpp"

namespace twinsift {
namespace {

namespace stdfs = std::filesystem;
using platform::lookup_file_icon;
using testing::TempDir;

// An Xvfb started for this process. It chooses a free display itself (-displayfd), so parallel
// tests never race for a number; it is killed by its process id when the suite ends.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class FileIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new VirtualDisplay();
    if (display_->name().empty()) return;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // No accessibility bridge: it would reach for a session bus that tests do not have.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!gtk_ready_) GTEST_SKIP() << "no X server could be started for GTK";
  }

  // Runs `job` on a thread of its own while this thread runs the GTK main loop, as the program
  // does with its blocking pool; the worker starts only once the loop runs.
  static void on_worker_while_loop_runs(std::function<void()> job) {
    struct Run {
      std::function<void()> job;
      GMainLoop* loop;
      std::thread worker;
    } run{std::move(job), g_main_loop_new(nullptr, FALSE), {}};
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Run*>(data);
          r->worker = std::thread([r] {
            r->job();
            g_idle_add(
                [](gpointer loop) -> gboolean {
                  g_main_loop_quit(static_cast<GMainLoop*>(loop));
                  return G_SOURCE_REMOVE;
                },
                r->loop);
          });
          return G_SOURCE_REMOVE;
        },
        &run);
    g_main_loop_run(run.loop);
    run.worker.join();
    g_main_loop_unref(run.loop);
  }

  static std::optional<SystemIcon> from_worker(const std::string& path) {
    std::optional<SystemIcon> icon;
    on_worker_while_loop_runs([&] { icon = lookup_file_icon(path, ICON_EDGE); });
    return icon;
  }

  // Runs the look-up inside a main-loop callback, on the loop's own thread.
  static std::optional<SystemIcon> from_loop_thread(const std::string& path) {
    struct Run {
      std::string path;
      std::optional<SystemIcon> icon;
      GMainLoop* loop;
    } run{path, std::nullopt, g_main_loop_new(nullptr, FALSE)};
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Run*>(data);
          r->icon = lookup_file_icon(r->path, ICON_EDGE);
          g_main_loop_quit(r->loop);
          return G_SOURCE_REMOVE;
        },
        &run);
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    return std::move(run.icon);
  }

  static inline VirtualDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;
};

// 64 x 64, four bytes a pixel, something drawn, and every colour at most its alpha (which a
// bitmap that is not premultiplied breaks on any soft edge).
void expect_drawn_icon(const std::optional<SystemIcon>& icon, const std::string& what) {
  ASSERT_TRUE(icon.has_value()) << what;
  EXPECT_EQ(icon->width, 64u) << what;
  EXPECT_EQ(icon->height, 64u) << what;
  ASSERT_EQ(icon->rgba.size(), 16384u) << what;
  int opaque = 0;
  int translucent = 0;
  bool premultiplied = true;
  for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
    const auto a = icon->rgba[i + 3];
    if (icon->rgba[i] > a || icon->rgba[i + 1] > a || icon->rgba[i + 2] > a) premultiplied = false;
    if (a == 255) ++opaque;
    if (a > 0 && a < 255) ++translucent;
  }
  EXPECT_TRUE(premultiplied) << what;
  EXPECT_GT(opaque, 100) << what;
  EXPECT_GT(translucent, 0) << what;  // anti-aliased edges: the premultiplication was exercised
}

TEST_F(FileIconTest, ExistingPathsGetA64PixelIcon) {
  TempDir dir;
  dir.write("notes.txt", "plain text\n");
  dir.write("photo.png", "");
  dir.write("archive.zip", "PK\x03\x04");
  dir.write("script.sh", "#!/bin/sh\necho hi\n");
  dir.write("no-extension", "");
  dir.write("binary.dat", std::string("\x00\x01\x02\xff", 4));
  stdfs::create_directories(dir.path() / "folder" / "inside");
  stdfs::create_directory_symlink(dir.path() / "folder", dir.path() / "link-to-folder");
  stdfs::create_symlink(dir.path() / "notes.txt", dir.path() / "link-to-notes");
  ::mkfifo((dir.path() / "pipe").c_str(), 0600);
  for (const char* name : {"notes.txt", "photo.png", "archive.zip", "script.sh", "no-extension", "binary.dat",
                           "folder", "link-to-folder", "link-to-notes", "pipe"}) {
    expect_drawn_icon(from_worker((dir.path() / name).string()), name);
  }
}

TEST_F(FileIconTest, FolderAndTextFileLookDifferentAndLinksLookLikeTheirTargets) {
  TempDir dir;
  dir.write("notes.txt", "plain text\n");
  stdfs::create_directories(dir.path() / "folder");
  stdfs::create_symlink(dir.path() / "notes.txt", dir.path() / "link");
  const auto text = from_worker((dir.path() / "notes.txt").string());
  const auto folder = from_worker((dir.path() / "folder").string());
  const auto link = from_worker((dir.path() / "link").string());
  ASSERT_TRUE(text && folder && link);
  EXPECT_NE(text->rgba, folder->rgba);
  EXPECT_EQ(text->rgba, link->rgba);
  // On the loop's own thread the look-up draws at once, the same picture.
  const auto direct = from_loop_thread((dir.path() / "notes.txt").string());
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->rgba, text->rgba);
}

TEST_F(FileIconTest, MissingPathHasNoIcon) {
  TempDir dir;
  EXPECT_FALSE(from_worker((dir.path() / "missing").string()));
  EXPECT_FALSE(from_worker(""));
  stdfs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_FALSE(from_worker((dir.path() / "dangling").string()));
}

TEST_F(FileIconTest, WithoutARunningLoopTheAnswerIsNoneInsteadOfAHang) {
  TempDir dir;
  dir.write("notes.txt", "x");
  std::optional<SystemIcon> icon = SystemIcon{};
  std::thread worker([&] { icon = lookup_file_icon((dir.path() / "notes.txt").string(), ICON_EDGE); });
  worker.join();
  EXPECT_FALSE(icon);
}

TEST_F(FileIconTest, TheIconWorkerPassesTheLookUpThrough) {
  TempDir dir;
  dir.write("notes.txt", "x");
  std::optional<SystemIcon> icon;
  const IconLookup lookup = [](const std::string& path, int edge) { return lookup_file_icon(path, edge); };
  on_worker_while_loop_runs([&] { icon = get_system_icon_blocking((dir.path() / "notes.txt").string(), lookup); });
  expect_drawn_icon(icon, "notes.txt");
  EXPECT_FALSE(get_system_icon_blocking((dir.path() / "notes.txt").string(), IconLookup{}));
}

}  // namespace
}  // namespace twinsift
