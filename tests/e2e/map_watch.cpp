// Watches the X server for the first top-level window of a given size to be mapped and reports,
// as one JSON line, where it stood and what it announced at that moment, and how long after its
// mapping its centre pixel first showed something other than black (what an unpainted
// transparent window shows without a compositor):
//   {"mapped": true, "x": 600, "y": 387, "type": ["_NET_WM_WINDOW_TYPE_SPLASH"],
//    "state": ["_NET_WM_STATE_ABOVE"], "motif": [2, 0, 0, 0, 0],
//    "painted": true, "mappedToPaintedMs": 3.2, "firstSamplePainted": true}
// usage: twinsift-map-watch <width> <height> [timeout seconds]   (DISPLAY names the server)
// Start it before the program; it exits after the report, or with "mapped": false on timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

enum class Centre { Black, Painted, Gone };

Centre centre_of(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return Centre::Gone;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
  XDestroyImage(image);
  return pixel != 0 ? Centre::Painted : Centre::Black;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The 32-bit items of a window property, as a JSON array of atom names or of numbers.
std::string property_json(Display* display, Window window, const char* name, bool atoms) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string json = "[";
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (i > 0) json += ", ";
      if (atoms) {
        char* atom = XGetAtomName(display, items[i]);
        json += std::string("\"") + (atom != nullptr ? atom : "") + "\"";
        if (atom != nullptr) XFree(atom);
      } else {
        json += std::to_string(items[i]);
      }
    }
  }
  if (data != nullptr) XFree(data);
  return json + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <width> <height> [timeout seconds]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const auto timeout = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 30);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  // Windows may be destroyed between their map and our query of them.
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::puts("{\"watching\": true}");
  std::fflush(stdout);
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (XPending(display) == 0) {
      const int fd = ConnectionNumber(display);
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      timeval wait{0, 100000};
      select(fd + 1, &fds, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    const Window window = event.xmap.window;
    const auto mapped_at = Clock::now();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) continue;
    if (attributes.width != width || attributes.height != height) continue;
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const std::string seen = "\"mapped\": true, \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
                             ", \"type\": " + property_json(display, window, "_NET_WM_WINDOW_TYPE", true) +
                             ", \"state\": " + property_json(display, window, "_NET_WM_STATE", true) +
                             ", \"motif\": " + property_json(display, window, "_MOTIF_WM_HINTS", false);
    bool first = true;
    bool first_painted = false;
    while (Clock::now() < end) {
      const Centre centre = centre_of(display, window, width, height);
      if (centre == Centre::Gone) break;
      const bool painted = centre == Centre::Painted;
      if (first) first_painted = painted;
      first = false;
      if (painted) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mapped_at).count();
        std::printf("{%s, \"painted\": true, \"mappedToPaintedMs\": %.1f, \"firstSamplePainted\": %s}\n", seen.c_str(), ms,
                    first_painted ? "true" : "false");
        return 0;
      }
    }
    std::printf("{%s, \"painted\": false}\n", seen.c_str());
    return 0;
  }
  std::puts("{\"mapped\": false}");
  return 0;
}
