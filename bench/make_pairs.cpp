// Builds the many-groups tree of the window benchmark: PAIRS tiny files of one size in a/ and the
// same names with the same bytes in b/, so that a quick and a deep scan both find PAIRS groups of
// two, all in one size bucket (the case in which every group becomes pending at once). The same
// arguments always give the same tree.
//
//   bench_make_pairs DIR [pairs]          (default 100,000 pairs: 200,000 files)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [pairs]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const unsigned long pairs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  constexpr unsigned long kPerFolder = 1000;
  ::mkdir(root.c_str(), 0755);
  for (const char* side : {"a", "b"}) {
    const std::string top = root + "/" + side;
    ::mkdir(top.c_str(), 0755);
    for (unsigned long i = 0; i < pairs; ++i) {
      char folder[32];
      std::snprintf(folder, sizeof folder, "/d%03lu", i / kPerFolder);
      const std::string dir = top + folder;
      if (i % kPerFolder == 0) ::mkdir(dir.c_str(), 0755);
      // Names as long as a realistic row's; the content is the pair's number, padded to one size.
      char name[96];
      std::snprintf(name, sizeof name, "/a-rather-long-file-name-for-a-realistic-row-%07lu.txt", i);
      char content[32];
      const int length = std::snprintf(content, sizeof content, "pair %010lu\n", i);
      const std::string path = dir + name;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, content, static_cast<std::size_t>(length)) != length) {
        std::perror(path.c_str());
        return 1;
      }
      ::close(fd);
    }
  }
  return 0;
}
