#include "platform/main_loop.hpp"

#include <glib.h>

namespace twinsift::platform {

void post(std::move_only_function<void()> job) {
  using Job = std::move_only_function<void()>;
  // g_idle_add_full attaches to the default context, which is thread-safe and wakes the loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace twinsift::platform
