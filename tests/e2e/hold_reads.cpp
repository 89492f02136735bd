// Holds the reads of one file for a window test: prints "ready" once the file is marked, "held"
// when a read of it waits, and lets every read go when its standard input ends. Prints
// "unavailable" and ends when reads cannot be held here.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/read_hold.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  twinsift::testing::ReadHold hold(argv[1]);
  if (!hold.ok()) {
    std::printf("unavailable: %s\n", std::strerror(hold.error()));
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (hold.wait_for_read(120)) {
    std::printf("held\n");
    std::fflush(stdout);
  }
  char c = 0;
  while (::read(0, &c, 1) > 0) {
  }
  hold.release();
  return 0;
}
