// How fast a burst of event payloads reaches a page, and how long the page goes without a frame
// meanwhile, for a given delivery size and number of deliveries on their way, as the platform
// delivers them (function calls with the payloads as a string argument) or as scripts of string
// literals. A blank page in a plain web view that keeps every payload; the payloads look like a
// pairs scan's batches (ten groups of two files, about 9 KB each).
//
//   transport_bench [kib=1024] [ahead=3] [megabytes=90] [call|script]
//
// Needs a display (DISPLAY, e.g. an Xvfb). Prints one line: the wall time from the first delivery
// sent to the last one evaluated, the CPU time the web process and this process spent meanwhile,
// the web process's memory at rest, at its peak and after, and the page's longest gap between two
// animation frames. Figures for bench/README.md.
#include <dirent.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/js_text.hpp"

namespace {

struct Run {
  WebKitWebView* view = nullptr;
  std::deque<std::string> scripts;
  bool calls_mode = true;
  std::deque<GVariant*> calls;
  std::size_t bytes = 0;
  std::size_t script_bytes = 0;
  unsigned ahead = 3;
  unsigned in_flight = 0;
  std::chrono::steady_clock::time_point start;
  double web_cpu = 0;
  double own_cpu = 0;
  double web_rest = 0;
};

// User and system time of a process, in seconds.
double process_cpu(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
  if (values.size() < 13) return 0;
  return (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The web process this process started (there is one: one view).
int web_process() {
  DIR* proc = opendir("/proc");
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid == 0) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const auto close = stat.rfind(')');
    if (stat.find("(WebKitWebProces") == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) found = pid;
  }
  closedir(proc);
  return found;
}

// A figure of /proc/PID/status in MB (VmRSS, VmHWM).
double status_mb(int pid, const char* key) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size() + 1) / 1024;
  }
  return 0;
}

double own_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// About `megabytes` of batch payloads, as a scan of identical pairs sends them.
std::vector<std::string> make_payloads(std::size_t megabytes) {
  std::vector<std::string> payloads;
  std::size_t total = 0;
  for (int batch = 0; total < megabytes * 1000000; ++batch) {
    std::string text = "[";
    for (int g = 0; g < 10; ++g) {
      const int n = batch * 10 + g;
      char buffer[2048];
      if (g != 0) text += ',';
      std::snprintf(buffer, sizeof buffer,
                    R"({"id":"g%06d-0123456789abcdef0123456789abcdef","group_name":"file_%06d_0.dat","size_matches":"2 files",)"
                    R"("match_percentage":"100%%","comparison_method":"Quick","total_size":10000,"formatted_total_size":"9.77 KB","files":[)",
                    n, n);
      text += buffer;
      for (int k = 0; k < 2; ++k) {
        char folder[256];
        std::snprintf(folder, sizeof folder, "/home/user/pairs/%c/d%03d/s%02d", k == 0 ? 'a' : 'b', n % 1000, n % 37);
        std::snprintf(buffer, sizeof buffer,
                      R"(%s{"id":"%s/file_%06d_%d.dat","name":"file_%06d_%d.dat","path":"%s","full_path":"%s/file_%06d_%d.dat",)"
                      R"("size":5000,"formatted_size":"4.88 KB","extension":"dat"})",
                      k == 0 ? "" : ",", folder, n, k, n, k, folder, folder, n, k);
        text += buffer;
      }
      text += "]}";
    }
    text += ']';
    total += text.size();
    payloads.push_back(std::move(text));
  }
  return payloads;
}

void pump(Run& run);

template <auto Finish>
void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  GError* error = nullptr;
  if (JSCValue* value = Finish(WEBKIT_WEB_VIEW(view), result, &error)) g_object_unref(value);
  if (error != nullptr) {
    std::fprintf(stderr, "transport_bench: %s\n", error->message);
    g_error_free(error);
  }
  --run.in_flight;
  pump(run);
}

void reported(GObject* view, GAsyncResult* result, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  char* page = value != nullptr ? jsc_value_to_string(value) : g_strdup(error != nullptr ? error->message : "?");
  const int web = web_process();
  std::printf("%.1f MB in %s of %zu KiB, %u ahead: %.3f s, web process CPU %.3f s, program CPU %.3f s, web memory %.0f MB at rest, "
              "%.0f MB peak, %.0f MB after, %s\n",
              static_cast<double>(run.bytes) / 1e6, run.calls_mode ? "calls" : "scripts", run.script_bytes >> 10, run.ahead, wall, process_cpu(web) - run.web_cpu,
              own_cpu() - run.own_cpu, run.web_rest, status_mb(web, "VmHWM:"), status_mb(web, "VmRSS:"), page);
  g_free(page);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  gtk_main_quit();
}

void pump(Run& run) {
  while (run.in_flight < run.ahead && !run.calls.empty()) {
    GVariant* arguments = run.calls.front();
    run.calls.pop_front();
    webkit_web_view_call_async_javascript_function(run.view, twinsift::platform::kEventCallBody.data(),
                                                   static_cast<gssize>(twinsift::platform::kEventCallBody.size()), arguments,
                                                   nullptr, nullptr, nullptr,
                                                   evaluated<webkit_web_view_call_async_javascript_function_finish>, &run);
    g_variant_unref(arguments);
    ++run.in_flight;
  }
  while (run.in_flight < run.ahead && !run.scripts.empty()) {
    const std::string script = std::move(run.scripts.front());
    run.scripts.pop_front();
    webkit_web_view_evaluate_javascript(run.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, evaluated<webkit_web_view_evaluate_javascript_finish>, &run);
    ++run.in_flight;
  }
  if (run.scripts.empty() && run.calls.empty() && run.in_flight == 0) {
    webkit_web_view_evaluate_javascript(run.view, "report()", -1, nullptr, nullptr, nullptr, reported, &run);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::size_t script_bytes = static_cast<std::size_t>(argc > 1 ? std::atoi(argv[1]) : 1024) << 10;
  Run run;
  run.script_bytes = script_bytes;
  run.ahead = static_cast<unsigned>(argc > 2 ? std::atoi(argv[2]) : 3);
  run.calls_mode = argc <= 4 || std::string(argv[4]) != "script";
  const std::vector<std::string> payloads = make_payloads(static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 90));
  // Deliveries as the platform cuts them: events in order, past the first only while they fit.
  for (std::size_t i = 0; i < payloads.size();) {
    const std::size_t first = i;
    std::size_t bytes = 0;
    while (i < payloads.size() && (bytes == 0 || bytes + payloads[i].size() <= script_bytes)) bytes += payloads[i++].size();
    run.bytes += bytes;
    // Event j is kept under number j + 1.
    if (run.calls_mode) {
      // As the platform calls: the events' entries and their payloads joined.
      std::string meta = "[";
      std::string joined;
      for (std::size_t j = first; j < i; ++j) {
        if (j != first) meta.push_back(',');
        twinsift::platform::append_event_call_entry(meta, "duplicates-batch",
                                                    *twinsift::platform::event_call_length(payloads[j]), j + 1);
        joined += payloads[j];
      }
      meta.push_back(']');
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(meta.c_str()));
      g_variant_builder_add(&builder, "{sv}", "p", g_variant_new_string(joined.c_str()));
      run.calls.push_back(g_variant_ref_sink(g_variant_builder_end(&builder)));
    } else {
      std::string script;
      for (std::size_t j = first; j < i; ++j) {
        twinsift::platform::append_event_script(script, "duplicates-batch", payloads[j], j + 1);
        script.push_back('\n');
      }
      script.append("void 0;");
      run.scripts.push_back(std::move(script));
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  // The page keeps every payload, as the scan state does, and watches its frames.
  webkit_web_view_load_html(run.view, R"(<html><body><script>
    const kept = []; let gap = 0, last = 0;
    addEventListener("twinsift:event", (e) => kept.push(e.detail.payload));
    const tick = (t) => { if (last) gap = Math.max(gap, t - last); last = t; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    function report() { return `${kept.length} events, longest frame gap ${Math.round(gap)} ms`; }
    </script></body></html>)", "http://localhost/");
  g_signal_connect(run.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // A second for the page to settle, then the burst.
                     g_timeout_add(1000, [](gpointer self) -> gboolean {
                       auto& burst = *static_cast<Run*>(self);
                       burst.web_cpu = process_cpu(web_process());
                       burst.web_rest = status_mb(web_process(), "VmRSS:");
                       burst.own_cpu = own_cpu();
                       burst.start = std::chrono::steady_clock::now();
                       pump(burst);
                       return G_SOURCE_REMOVE;
                     }, data);
                   }), &run);
  gtk_main();
  return 0;
}
