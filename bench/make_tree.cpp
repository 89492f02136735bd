// Builds the synthetic tree the scan benchmark runs on: many small files, some large ones, copies
// under the same and under other names, files of one size with different content, and files that
// agree in their first 4 KiB and differ later. The same seed always gives the same tree.
//
//   bench_make_tree DIR [small_files [large_files [seed]]]
//   bench_make_tree DIR pairs [pairs [size]]
//
// The second form builds the tree where nearly every file is grouped: `pairs` (default 100,000)
// pairs of equal files, all of one size (default 5,000 bytes, past the first 4 KiB), so the whole
// tree is one size bucket. The two files of a pair lie in different folders, under other names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

struct FilePlan {
  std::string path;
  std::uint64_t size;
  std::uint64_t seed;  // content is a function of (seed, size)
  std::optional<std::uint64_t> flip;  // a byte changed here, after an equal start
};

void fill(std::uint64_t seed, unsigned char* out, std::size_t n) {
  Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t w = r.next();
    std::size_t k = std::min<std::size_t>(8, n - i);
    for (std::size_t j = 0; j < k; ++j) out[i + j] = static_cast<unsigned char>(w >> (8 * j));
  }
}

bool write_file(const FilePlan& plan, std::vector<unsigned char>& buffer) {
  const int fd = ::open(plan.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One stream per file: chunk k continues the stream by seeding with (seed, k).
  std::uint64_t done = 0;
  std::uint64_t chunk = 0;
  bool ok = true;
  while (done < plan.size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), plan.size - done));
    fill(plan.seed * 1000003 + chunk, buffer.data(), n);
    if (plan.flip && *plan.flip >= done && *plan.flip < done + n) buffer[*plan.flip - done] ^= 0x5A;
    if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) ok = false;
    done += n;
    ++chunk;
  }
  ::close(fd);
  return ok;
}

// Writes the plans on one thread per processor; 0 when every file was written.
int write_all(const std::vector<FilePlan>& plans) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{0};
  std::vector<std::thread> writers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    writers.emplace_back([&] {
      std::vector<unsigned char> buffer(1 << 20);
      for (std::size_t i; (i = next.fetch_add(1)) < plans.size();) {
        if (!write_file(plans[i], buffer)) failed.fetch_add(1);
      }
    });
  }
  for (auto& w : writers) w.join();
  std::uint64_t bytes = 0;
  for (const auto& s : plans) bytes += s.size;
  std::printf("files=%zu bytes=%llu failed=%zu\n", plans.size(),
              static_cast<unsigned long long>(bytes), failed.load());
  return failed.load() == 0 ? 0 : 1;
}

// 1,000 files a folder; pair i's first file in folder i mod F, its copy half the folders further.
int make_pairs(const std::string& root, std::size_t pairs, std::uint64_t size) {
  const std::size_t folders = std::max<std::size_t>(2, (2 * pairs + 999) / 1000);
  ::mkdir(root.c_str(), 0755);
  for (std::size_t f = 0; f < folders; ++f) ::mkdir((root + "/p" + std::to_string(f)).c_str(), 0755);
  std::vector<FilePlan> plans;
  plans.reserve(2 * pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::size_t first = i % folders, second = (first + folders / 2) % folders;
    plans.push_back(FilePlan{root + "/p" + std::to_string(first) + "/a" + std::to_string(i) + ".dat",
                             size, i + 1, std::nullopt});
    plans.push_back(FilePlan{root + "/p" + std::to_string(second) + "/b" + std::to_string(i) + ".dat",
                             size, i + 1, std::nullopt});
  }
  return write_all(plans);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [small_files [large_files [seed]]] | DIR pairs [pairs [size]]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  if (argc > 2 && std::string(argv[2]) == "pairs") {
    const std::size_t pairs = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100000;
    const std::uint64_t size = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 5000;
    return make_pairs(root, pairs, size);
  }
  const std::size_t small = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300000;
  const std::size_t large = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 200;
  Rng rng{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20261215};

  constexpr int kTop = 30, kSub = 10;
  std::vector<std::string> dirs;
  ::mkdir(root.c_str(), 0755);
  for (int t = 0; t < kTop; ++t) {
    const std::string top = root + "/d" + std::to_string(t);
    ::mkdir(top.c_str(), 0755);
    dirs.push_back(top);
    for (int s = 0; s < kSub; ++s) {
      dirs.push_back(top + "/s" + std::to_string(s));
      ::mkdir(dirs.back().c_str(), 0755);
    }
  }
  const char* extensions[] = {".dat", ".jpg", ".txt", ".png", ".mp3", ".pdf", ".JPG", ""};
  auto new_name = [&](std::size_t i) {
    return "f" + std::to_string(i) + extensions[rng.below(std::size(extensions))];
  };
  auto name_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

  std::vector<std::uint64_t> size_pool(2000);
  for (auto& s : size_pool) s = 4097 + rng.below(28672);

  std::vector<FilePlan> plans;
  plans.reserve(small + large);
  std::uint64_t next_seed = 1;
  auto add_fresh = [&](std::uint64_t size) {
    const std::string dir = dirs[rng.below(dirs.size())];
    plans.push_back(FilePlan{dir + "/" + new_name(plans.size()), size, next_seed++, std::nullopt});
  };
  auto add_derived = [&](const FilePlan& from, bool same_name, std::optional<std::uint64_t> flip) {
    std::string dir = dirs[rng.below(dirs.size())];
    while (same_name && from.path.rfind(dir + "/", 0) == 0) dir = dirs[rng.below(dirs.size())];
    const std::string name = same_name ? name_of(from.path) : new_name(plans.size());
    plans.push_back(FilePlan{dir + "/" + name, from.size, from.seed, flip});
  };

  for (std::size_t i = 0; i < small; ++i) {
    const double r = rng.unit();
    if (i > 1000 && r < 0.20) {
      const FilePlan from = plans[rng.below(plans.size())];  // a copy, half of them under its own name
      add_derived(from, rng.below(2) == 0, std::nullopt);
    } else if (i > 1000 && r < 0.21) {
      FilePlan from = plans[rng.below(plans.size())];  // equal first 4 KiB, different later
      if (from.size <= 4200) from.size = 4200 + rng.below(20000);
      add_derived(from, false, 4096 + rng.below(from.size - 4096));
    } else if (r < 0.213) {
      add_fresh(0);
    } else if (r < 0.45) {
      add_fresh(size_pool[rng.below(size_pool.size())]);  // shares its size, not its content
    } else {
      add_fresh(static_cast<std::uint64_t>(std::exp(std::log(64.0) + rng.unit() * std::log(1024.0))));
    }
  }
  const std::size_t first_large = plans.size();
  for (std::size_t i = 0; i < large; ++i) {
    const double r = rng.unit();
    if (i > 10 && r < 0.3) {
      const FilePlan from = plans[first_large + rng.below(plans.size() - first_large)];
      add_derived(from, rng.below(2) == 0, std::nullopt);
    } else if (i > 10 && r < 0.4) {
      const FilePlan from = plans[first_large + rng.below(plans.size() - first_large)];
      add_derived(from, false, from.size - 1 - rng.below(4096));
    } else {
      add_fresh((4ull << 20) + rng.below(20ull << 20));
    }
  }

  // Two same-name copies can land in one folder; keep the first of such a path.
  std::unordered_set<std::string> seen;
  std::erase_if(plans, [&](const FilePlan& s) { return !seen.insert(s.path).second; });

  return write_all(plans);
}
