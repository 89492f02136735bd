// The program's command handler.
#pragma once

#include "commands/command_call.hpp"

namespace twinsift {

/// Handles a call of one of the ten program commands. Matches the name exactly, byte for byte.
/// Returns false, leaving `call` untouched, when the name is unknown; the platform then fails the
/// call with "Command {name} not found". Returns true when it took the call over: synchronous
/// commands (get_home_dir, get_path_info, get_system_drives, cancel_action) have answered before
/// it returns; the others answer later from their task. Main thread only; never throws.
bool dispatch_command(CommandCall& call, CommandContext& context);

/// The failure text of an unknown command.
std::string command_not_found_text(std::string_view name);

}  // namespace twinsift
