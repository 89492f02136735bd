// Times get_path_info, which answers on the main thread, on a warm cache.
//
//   bench_path_info [folder]            time the folder given
//   bench_path_info --files N           build N files (default 300000) in a temporary tree,
//                                       time it, remove it
//
// The built tree is shaped like a home folder: 100 top folders, 10 sub-folders each, files of
// a few hundred bytes spread evenly, a link to a file in every folder (which adds nothing).
// Prints the first (cold or lukewarm) walk and the median and best of the warm ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/sys.hpp"

namespace {

namespace stdfs = std::filesystem;

void build_tree(const stdfs::path& root, long files) {
  constexpr int kTop = 100;
  constexpr int kSub = 10;
  const long per_folder = std::max(1L, files / (kTop * kSub));
  long made = 0;
  std::string data(512, 'x');
  for (int t = 0; t < kTop && made < files; ++t) {
    for (int s = 0; s < kSub && made < files; ++s) {
      const auto folder = root / ("top" + std::to_string(t)) / ("sub" + std::to_string(s));
      stdfs::create_directories(folder);
      for (long f = 0; f < per_folder && made < files; ++f, ++made) {
        const auto file = folder / ("file" + std::to_string(f) + ".dat");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const auto size = static_cast<std::size_t>(64 + (made * 37) % 448);
        if (::write(fd, data.data(), size) < 0) std::perror("write");
        ::close(fd);
      }
      stdfs::create_symlink("file0.dat", folder / "link.dat");
    }
  }
}

double time_once(const std::string& folder, std::uint64_t& size) {
  const auto start = std::chrono::steady_clock::now();
  const auto info = twinsift::get_path_info(folder);
  const auto end = std::chrono::steady_clock::now();
  size = info ? info->size : 0;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  long files = 300000;
  bool built = false;
  if (argc == 3 && std::string(argv[1]) == "--files") {
    files = std::atol(argv[2]);
  } else if (argc == 2) {
    folder = argv[1];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [folder | --files N]\n", argv[0]);
    return 2;
  }
  if (folder.empty()) {
    std::string pattern = (stdfs::temp_directory_path() / "twinsift-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
    built = true;
    const auto start = std::chrono::steady_clock::now();
    build_tree(folder, files);
    std::printf("built %ld files in %.1f s\n", files,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  std::uint64_t size = 0;
  const double first = time_once(folder, size);
  std::vector<double> warm;
  for (int i = 0; i < 7; ++i) warm.push_back(time_once(folder, size));
  std::sort(warm.begin(), warm.end());
  std::printf("get_path_info(%s): size %llu bytes; first %.1f ms, warm median %.1f ms, best %.1f ms\n",
              folder.c_str(), static_cast<unsigned long long>(size), first, warm[warm.size() / 2], warm.front());

  if (built) {
    std::error_code ec;
    stdfs::remove_all(folder, ec);
  }
  return 0;
}
