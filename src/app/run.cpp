#include "app/run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include "actions/partial_copies.hpp"
#include "app_config.hpp"
#include "commands/app_state.hpp"
#include "commands/command_call.hpp"
#include "commands/runtime.hpp"
#include "platform/asset_table.hpp"
#include "platform/facility.hpp"
#include "platform/grants.hpp"
#include "platform/icons/file_icon.hpp"
#include "platform/main_loop.hpp"
#include "platform/platform.hpp"

namespace twinsift {
namespace {

using platform::AppContext;
using platform::Platform;
using platform::WindowHandle;

/// The time from the start of the hand-over task to the close of the splash window.
constexpr auto kSplashDelay = std::chrono::seconds(3);

/// The context is built on a thread of its own with this stack.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail_before_loop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

[[noreturn]] void fail_in_loop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}


// Runs config::build_context on a thread with an 8 MiB stack and waits for it at once.
AppContext build_context_on_own_thread() {
  struct Job {
    std::optional<AppContext> context;
    std::string error;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread{};
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "build-context");
        try {
          j->context = config::build_context(platform::compiled_assets());
        } catch (const std::exception& e) {
          j->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) fail_before_loop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
  pthread_join(thread, nullptr);
  if (!job.context) {
    fail_before_loop(job.error + "\nfailed to create the generated application context");
  }
  return std::move(*job.context);
}

// The hand-over task: after the splash delay, close "splash", then show "main". Both requests
// go through the main loop, which carries them out in that order.
void show_main_after_splash(WindowHandle splash, WindowHandle main) {
  std::this_thread::sleep_for(kSplashDelay);
  splash.close();
  main.show();
}

void on_setup(Platform& app, Runtime& runtime) {
  auto splash = app.find_window("splash");
  if (!splash) fail_in_loop("setting up the application failed: no window labelled \"splash\" to look up");
  auto main = app.find_window("main");
  if (!main) fail_in_loop("setting up the application failed: no window labelled \"main\" to look up");
  runtime.tasks().spawn([splash = std::move(*splash), main = std::move(*main)]() mutable {
    show_main_after_splash(std::move(splash), std::move(main));
  });
}

}  // namespace

void run() {
  AppState state;
  Runtime runtime;
  actions::PartialCopies partial_copies;
  CommandContext commands{state, runtime, &platform::lookup_file_icon, partial_copies};

  platform::FacilityRegistry facilities;
  platform::register_facilities(facilities, runtime, partial_copies);

  AppContext context = build_context_on_own_thread();

  if (!gtk_init_check(nullptr, nullptr)) {
    fail_before_loop("running the application failed: GTK could not be initialised (no display?)");
  }
  auto app = Platform::create(std::move(context), std::move(facilities), commands);
  if (auto created = app->create_windows(); !created) {
    fail_in_loop("setting up the application failed: " + created.error());
  }
  // on_setup runs from the loop, once it is ready, after the windows exist.
  platform::post([&app = *app, &runtime] { on_setup(app, runtime); });
  app->run_loop();

  // The last window has closed (or Quit). Scans and file actions still running end with the
  // process: nothing waits for the pools. A move across volumes or a page's file write must not
  // leave its temporary file behind: those go, and the files they would replace or remove stay
  // as they were.
  partial_copies.remove_all();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace twinsift
