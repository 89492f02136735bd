#include "util/os_error.hpp"

#include <cstring>

namespace twinsift {

std::string os_error_text(int error_number) {
  // The GNU strerror_r: thread-safe, and it returns a pointer that may or may not be `buffer`.
  char buffer[256];
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  std::string out(text);
  out.append(" (os error ").append(std::to_string(error_number)).append(")");
  return out;
}

}  // namespace twinsift
