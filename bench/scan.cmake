# The scan engine's benchmark: scan_bench runs the engine over a folder; bench_make_tree builds the
# synthetic tree; compare.sh times both against other tools (see README.md).
add_executable(scan_bench ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
target_link_libraries(scan_bench PRIVATE twinsift_scan twinsift_commands)
add_executable(bench_make_tree ${CMAKE_CURRENT_LIST_DIR}/make_tree.cpp)
target_link_libraries(bench_make_tree PRIVATE twinsift_flags Threads::Threads)
# The many-groups tree of the window benchmark (ui_bench.mjs).
add_executable(bench_make_pairs ${CMAKE_CURRENT_LIST_DIR}/make_pairs.cpp)
target_link_libraries(bench_make_pairs PRIVATE twinsift_flags)
