// The icon that the desktop's file manager shows for a path, drawn for the pages.
#pragma once

#include <optional>
#include <string>

#include "ipc/records.hpp"

namespace twinsift::platform {

/// Draws the icon that the file manager shows for `path` (its content type's icon in the GTK icon
/// theme) into an `edge` x `edge` bitmap: RGBA, 8 bits a sample, colours premultiplied by alpha,
/// rows of edge x 4 bytes. Matches IconLookup, so the program hands it to the command layer.
///
/// None when the path does not exist or cannot be resolved, when the theme has no icon for it,
/// or when nothing can be drawn; also when no thread runs the default GLib main context (GTK was
/// never started, or its loop has ended), rather than waiting for a loop that never comes.
///
/// Threads: any thread. The file query runs on the caller's thread; the theme look-up and the
/// drawing are handed to the thread that runs the default main context (GTK's main thread), and
/// the caller waits for them. Called on that thread itself (inside the loop), it draws directly.
/// It relies on the loop holding the default context while it runs, as gtk_main,
/// g_main_loop_run and g_application_run do.
std::optional<SystemIcon> lookup_file_icon(const std::string& path, int edge);

}  // namespace twinsift::platform
