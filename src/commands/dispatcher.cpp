/*
 * Routes a command call by name. match turns the name into a Command. dispatch_command then either
 * answers on the calling thread (home folder, path info, drives, cancel) or moves the call into a
 * task on the runtime's task pool. Each task takes its arguments there, answers argument failures
 * at once through TAKE, and hands long work to the blocking pool together with the Reply. The file
 * actions and cancel_action share the single cancel flag in AppState: cancel sets it, and each
 * action clears it before its worker starts.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "actions/actions.hpp"
#include "commands/scan_answer.hpp"
#include "ipc/json_writer.hpp"
#include "scan/scan.hpp"
#include "sys/sys.hpp"

namespace twinsift {
namespace {

enum class Command {
  ScanDuplicates,
  DeleteFiles,
  PermanentlyDeleteFiles,
  MoveFilesToFolder,
  CancelAction,
  GetSystemIcon,
  OpenUrl,
  GetHomeDir,
  GetPathInfo,
  GetSystemDrives,
};

// Names are compared whole and exactly; only names of one length are compared at all.
std::optional<Command> match(std::string_view name) {
  // Switching on the length first leaves at most two string comparisons per name. A length with no
  // command, or a name of a known length that matches neither candidate, gives none.
  switch (name.size()) {
    case 8:
      if (name == "open_url") return Command::OpenUrl;
      break;
    case 12:
      if (name == "delete_files") return Command::DeleteFiles;
      if (name == "get_home_dir") return Command::GetHomeDir;
      break;
    case 13:
      if (name == "cancel_action") return Command::CancelAction;
      if (name == "get_path_info") return Command::GetPathInfo;
      break;
    case 15:
      if (name == "scan_duplicates") return Command::ScanDuplicates;
      if (name == "get_system_icon") return Command::GetSystemIcon;
      break;
    case 17:
      if (name == "get_system_drives") return Command::GetSystemDrives;
      break;
    case 20:
      if (name == "move_files_to_folder") return Command::MoveFilesToFolder;
      break;
    case 24:
      if (name == "permanently_delete_files") return Command::PermanentlyDeleteFiles;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// A command task: takes its arguments on a worker thread, then runs `body`.
template <class Body>
void start_task(CommandContext& context, CommandCall& call, Body body) {
  // The call is moved into the task, so the caller's call is left empty afterwards. context is
  // captured by reference and must outlive every task.
  context.runtime.tasks().spawn(
      [call = std::move(call), body = std::move(body), &context]() mutable { body(call, context); });
}

// Expects a variable named call in scope. On failure it answers that call with the argument text
// and returns from the enclosing function, so only the first failing key is reported.
#define TAKE(var, expr)                     \
  auto var##_taken = (expr);                \
  if (!var##_taken) {                       \
    call.reply.fail(std::move(var##_taken.error())); \
    return;                                 \
  }                                         \
  auto var = std::move(*var##_taken)

void scan_duplicates_task(CommandCall& call, CommandContext& context) {
  // A copy of the window pointer goes with the blocking work and keeps the event emitter alive
  // while batches are sent; only the reply leaves the call.
  auto window = call.window;
  TAKE(paths, take_string_list(call, "paths"));
  TAKE(scan_type, take_string(call, "scanType"));
  TAKE(scan_depth, take_string(call, "scanDepth"));
  TAKE(extensions, take_string_list(call, "allowedExtensions"));
  reply_from_blocking_pool(
      context.runtime, std::move(call.reply),
      [window = std::move(window), paths = std::move(paths), scan_type = std::move(scan_type),
       scan_depth = std::move(scan_depth), extensions = std::move(extensions)](Reply& reply) mutable {
        // The groups went to the page in the batches: the answer refers to them where it can.
        KeptBatches batches(*window);
        ScanResult result = scan_duplicates_blocking(batches, std::move(paths), std::move(scan_type),
                                                     std::move(scan_depth), std::move(extensions));
        // When pieces gives none, the answer is the full JSON. Otherwise the result moves into the
        // fallback, so to_json runs only if the channel cannot take pieces.
        std::optional<std::string> pieces = batches.pieces(result);
        if (!pieces) {
          reply.ok(to_json(result));
          return;
        }
        reply.ok_pieces(std::move(*pieces), [result = std::move(result)] { return to_json(result); });
      });
}

// The three file actions share their body: take the files, clear the flag, run the worker.
template <class Worker>
void file_action_task(CommandCall& call, CommandContext& context, Worker worker) {
  auto window = call.window;
  CancelFlag flag = context.state.cancel_flag;
  TAKE(files, take_string_list(call, "files"));
  // Clearing here means a cancel left from an earlier action does not stop this one, while a
  // cancel_action arriving after this point does. A call whose files fail to parse leaves the flag
  // as it was.
  flag->exchange(false, std::memory_order_seq_cst);
  answer_from_blocking_pool(context.runtime, std::move(call.reply),
                            [window = std::move(window), files = std::move(files),
                             flag = std::move(flag), worker = std::move(worker)]() mutable {
                              return to_json(worker(*window, std::move(files), std::move(flag)));
                            });
}

void move_files_task(CommandCall& call, CommandContext& context) {
  auto window = call.window;
  CancelFlag flag = context.state.cancel_flag;
  TAKE(files, take_string_list(call, "files"));
  TAKE(target_dir, take_string(call, "targetDir"));
  flag->exchange(false, std::memory_order_seq_cst);
  answer_from_blocking_pool(
      context.runtime, std::move(call.reply),
      [window = std::move(window), files = std::move(files), target_dir = std::move(target_dir),
       flag = std::move(flag), &copies = context.partial_copies]() mutable {
        // copies is the shared record of moves under way, held by reference and handed to the move
        // worker with the window, files, target folder and flag.
        return to_json(move_files_to_folder_blocking(*window, std::move(files), std::move(target_dir),
                                                     std::move(flag), copies));
      });
}

void get_system_icon_task(CommandCall& call, CommandContext& context) {
  TAKE(path, take_string(call, "path"));
  answer_from_blocking_pool(context.runtime, std::move(call.reply),
                            [path = std::move(path), lookup = context.icon_lookup]() {
                              return to_json(get_system_icon_blocking(path, lookup));
                            });
}

void open_url_task(CommandCall& call, CommandContext&) {
  TAKE(url, take_string(call, "url"));
  // Runs on the task thread rather than the blocking pool, and answers null once open_url reports
  // success.
  auto started = open_url(url);
  if (!started) {
    call.reply.fail(std::move(started.error()));
    return;
  }
  call.reply.ok("null");
}

#undef TAKE

}  // namespace

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

bool dispatch_command(CommandCall& call, CommandContext& context) {
  const auto command = match(call.name);
  if (!command) return false;
  // The try covers only what runs on this thread; a started task's body runs later, outside it,
  // though its Reply still fails the call if it is dropped unanswered.
  try {
    switch (*command) {
      case Command::GetHomeDir: {
        // Answered inline: write_string renders the folder as a JSON string value.
        auto home = home_dir();
        if (!home) {
          call.reply.fail("Could not determine home directory");
        } else {
          std::string out;
          json::write_string(out, *home);
          call.reply.ok(std::move(out));
        }
        break;
      }
      case Command::GetPathInfo: {
        auto path = take_string(call, "path");
        if (!path) {
          call.reply.fail(std::move(path.error()));
        } else {
          call.reply.ok(to_json(get_path_info(*path)));
        }
        break;
      }
      case Command::GetSystemDrives:
        call.reply.ok(to_json(get_system_drives()));
        break;
      case Command::CancelAction:
        context.state.cancel_flag->store(true, std::memory_order_seq_cst);
        call.reply.ok("null");
        break;
      case Command::ScanDuplicates:
        // Each started command returns at once; its answer comes later from the task or the
        // blocking pool.
        start_task(context, call, scan_duplicates_task);
        break;
      case Command::DeleteFiles:
        start_task(context, call, [](CommandCall& c, CommandContext& ctx) {
          file_action_task(c, ctx, delete_files_blocking);
        });
        break;
      case Command::PermanentlyDeleteFiles:
        start_task(context, call, [](CommandCall& c, CommandContext& ctx) {
          file_action_task(c, ctx, permanently_delete_files_blocking);
        });
        break;
      case Command::MoveFilesToFolder:
        start_task(context, call, move_files_task);
        break;
      case Command::GetSystemIcon:
        start_task(context, call, get_system_icon_task);
        break;
      case Command::OpenUrl:
        start_task(context, call, open_url_task);
        break;
    }
  } catch (const std::exception& e) {
    // A synchronous body that throws answers with one text instead of taking the program down.
    call.reply.fail(std::string("command failed: ") + e.what());
  }
  // True for every known name, whether it was answered with success or failure; false only for
  // unknown names, which are left unanswered here.
  return true;
}

}  // namespace twinsift
