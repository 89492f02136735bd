// The program's start and end.
#pragma once

namespace twinsift {

/// Builds the application and runs it until its last window has closed; the process then exits
/// with status 0 from inside (running scans end with the process). Start-up failures end the
/// process: status 101 before the main loop runs, abort() while the windows are prepared. Main
/// thread; never returns.
[[noreturn]] void run();

}  // namespace twinsift
