// The three file-action workers share one loop: look at the stop flag, announce the file, act
// on it, record the outcome; then one final event. They differ only in the act and its texts.
#include "actions/actions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string_view>
#include <utility>

#include "actions/move.hpp"
#include "util/os_error.hpp"
#include "actions/path_name.hpp"
#include "actions/trash.hpp"

namespace twinsift {
namespace {

using Outcome = std::expected<void, std::string>;

void emit_progress(EventEmitter& window, double progress, std::string current_file,
                   std::string action) {
  // A lost event changes nothing for the files; the page learns the outcome from the answer.
  window.emit(kActionProgressEvent,
              to_json(ActionProgress{progress, std::move(current_file), std::move(action)}));
}

template <class Act>
ActionResult run_action_loop(EventEmitter& window, const std::vector<std::string>& files,
                             const CancelFlag& cancel_flag, const char* action_text, Act act) {
  ActionResult result;
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A stop takes effect between two files: the file that was announced is always finished.
    if (cancel_flag && cancel_flag->load()) break;
    // Division first: (1 / 3) * 100 and 100 / 3 differ in the last bit, and the pages were
    // written against the first.
    const double progress = static_cast<double>(i) / static_cast<double>(n) * 100.0;
    const std::string& path = files[i];
    emit_progress(window, progress, path, action_text);
    Outcome outcome = act(path);
    if (outcome) {
      result.successful.push_back(path);
    } else {
      result.failed.emplace_back(path, std::move(outcome.error()));
    }
  }
  emit_progress(window, 100.0, "Done", "Finished");
  return result;
}

Outcome trash_one(const std::string& path) {
  auto trashed = actions::move_to_trash(path);
  if (trashed) return {};
  return std::unexpected("Failed to move to trash: " + trashed.error());
}

Outcome delete_one(const std::string& path) {
  const int error = actions::has_nul(path) ? EINVAL : (::unlink(path.c_str()) == 0 ? 0 : errno);
  if (error == 0) return {};
  return std::unexpected("OS Error: " + os_error_text(error));
}

}  // namespace

ActionResult delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                   CancelFlag cancel_flag) {
  return run_action_loop(window, files, cancel_flag, "Moving to Trash...", trash_one);
}

ActionResult permanently_delete_files_blocking(EventEmitter& window, std::vector<std::string> files,
                                               CancelFlag cancel_flag) {
  return run_action_loop(window, files, cancel_flag, "Permanently Deleting...", delete_one);
}

ActionResult move_files_to_folder_blocking(EventEmitter& window, std::vector<std::string> files,
                                           std::string target_dir, CancelFlag cancel_flag,
                                           actions::PartialCopies& copies) {
  struct stat target {};
  if (actions::has_nul(target_dir) || ::stat(target_dir.c_str(), &target) != 0) {
    // Nothing is touched and nothing is announced: the page shows this one entry.
    ActionResult result;
    result.failed.emplace_back("", "Target directory does not exist");
    return result;
  }
  return run_action_loop(window, files, cancel_flag, "Moving...", [&](const std::string& path) {
    return actions::move_into_folder(path, target_dir, copies);
  });
}

}  // namespace twinsift
