// open_url against a fake opener placed first on the search path.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "sys/sys.hpp"

namespace twinsift {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// Puts `folder` first on PATH for the length of a test (posix_spawnp reads PATH from the
// process environment).
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  const std::string& old() const { return old_; }

 private:
  std::string old_;
};

void write_script(const stdfs::path& file, const std::string& body, stdfs::perms perms) {
  std::ofstream(file) << body;
  stdfs::permissions(file, perms);
}

// The fake waits until the test creates "go" beside it, then writes its argument count and each
// argument (NUL-terminated) into a file of its own, named after its process id, renamed into
// place once complete.
constexpr const char* kFakeOpener =
    "#!/bin/sh\n"
    "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\n"
    "out=\"$(dirname \"$0\")/calls/$$\"\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

std::vector<std::string> read_calls(const stdfs::path& folder) {
  std::vector<std::string> calls;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.path().extension() == ".part") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    calls.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return calls;
}

// Children of this process that have ended but were not collected.
int zombie_children() {
  int zombies = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : stdfs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state == "Z") ++zombies;
  }
  return zombies;
}

TEST(OpenUrl, PassesTheTextAsOneUnchangedArgumentWithoutWaiting) {
  TempDir dir;
  stdfs::create_directories(dir.path() / "calls");
  write_script(dir.path() / "xdg-open", kFakeOpener, stdfs::perms::owner_all);
  ScopedPath path(dir.str() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));

  const std::vector<std::string> texts = {
      "https://example.com/a?b=1&c=2#frag",
      "mailto:support@example.com?subject=Hello World",
      "text with  two blanks, 'single' and \"double\" quotes",
      "a; rm -rf /nowhere; echo $(id) `uname` $HOME | cat > x",
      "-starts-with-dash",
      "",
      "\xc3\xa9\xe2\x82\xac\n\ttabs and line\nbreaks",
  };
  // Every fake waits for "go" before it writes, so an answer that waited for its tool would
  // only come once the watchdog gives up and lets the tools write, and then it finds their files.
  const auto go = [&] { std::ofstream(dir.path() / "go").put('\n'); };
  std::promise<void> answered;
  std::jthread watchdog([&go, started = answered.get_future()] {
    if (started.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) go();
  });
  for (const auto& text : texts) {
    const auto started = open_url(text);
    ASSERT_TRUE(started.has_value()) << started.error();
  }
  EXPECT_TRUE(read_calls(dir.path() / "calls").empty());
  answered.set_value();
  go();

  std::vector<std::string> calls;
  for (int i = 0; i < 600 && calls.size() < texts.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calls = read_calls(dir.path() / "calls");
  }
  std::multiset<std::string> expected, seen(calls.begin(), calls.end());
  for (const auto& text : texts) expected.insert("1\n" + text + std::string(1, '\0'));
  EXPECT_EQ(seen, expected);

  // The finished tools are collected in the background.
  int zombies = -1;
  for (int i = 0; i < 100 && zombies != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

TEST(OpenUrl, FailsWithTheSystemTextWhenTheToolCannotStart) {
  TempDir dir;
  stdfs::create_directories(dir.path() / "empty");
  stdfs::create_directories(dir.path() / "noexec");
  write_script(dir.path() / "noexec" / "xdg-open", "#!/bin/sh\n", stdfs::perms::owner_read);
  struct Case {
    std::string path;
    std::string url;
    std::string expected;
  } cases[] = {
      {(dir.path() / "empty").string(), "https://example.com", "No such file or directory (os error 2)"},
      {(dir.path() / "noexec").string(), "https://example.com", "Permission denied (os error 13)"},
      {(dir.path() / "empty").string(), std::string("a\0b", 3), "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    ScopedPath path(c.path);
    const auto started = open_url(c.url);
    ASSERT_FALSE(started.has_value()) << c.path;
    EXPECT_EQ(started.error(), c.expected);
  }
}

}  // namespace
}  // namespace twinsift
