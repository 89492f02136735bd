// What the facility groups share inside this library. Main thread.
#pragma once

#include <memory>

#include "actions/partial_copies.hpp"
#include "commands/runtime.hpp"
#include "platform/facilities/resources.hpp"
#include "platform/facilities/scope.hpp"
#include "platform/facility.hpp"

namespace twinsift::platform {

/// The facilities' own state for the run: the file-system scope with the paths picked so far,
/// and where file writes record their temporary files (the program's, which outlives every
/// worker). Shared by the handlers that need it; main thread only. The scope is replaced, never
/// changed, when a pick joins it, so that file work still running on a worker keeps the scope it
/// started with.
struct FacilityState {
  std::shared_ptr<const FsScope> scope;
  ResourceIds resource_ids;
  actions::PartialCopies* copies;
};

/// Work that makes a resource on the blocking pool, with the scope as it stood at the call.
using MakeResource = std::move_only_function<std::expected<std::shared_ptr<Resource>, std::string>(const FsScope&)>;

/// Runs `make` on `pool`; back on the main thread what it made joins the resources of the page
/// that called (when that page is still there) and the call answers its id. Main thread.
void make_resource(const std::shared_ptr<FacilityState>& state, ThreadPool& pool, Caller& caller, Reply reply,
                   MakeResource make);

/// Window changes and queries, plus the window hook that tracks presses for dragging.
void register_window_facilities(FacilityRegistry& registry);
/// Open and save choosers (their picks join `state->scope`) and the three message boxes.
void register_dialog_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state);
/// The file operations; each checks its paths against `state->scope` and works on the blocking
/// pool of `runtime`, which must outlive the registry; copies and whole-file writes record their
/// temporary files in `state->copies`.
void register_fs_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state, Runtime& runtime);
/// The desktop folder and the lexical path operations.
void register_path_facilities(FacilityRegistry& registry);
/// What this program is (name, version, identifier, platform version, bundle type) and the
/// registration for application events.
void register_app_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state);
/// Images made from pixels, encoded bytes or a file, as resources of the page.
void register_image_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state, Runtime& runtime);

/// Sets the compiled-in picture as GTK's default window icon, wrapping the constant pixels in
/// place. Main thread, after gtk_init.
void install_default_window_icon();

}  // namespace twinsift::platform
