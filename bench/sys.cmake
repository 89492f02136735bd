# get_path_info over a large tree: the folder total that the main thread computes.
add_executable(bench_path_info ${CMAKE_CURRENT_LIST_DIR}/path_info_bench.cpp)
target_link_libraries(bench_path_info PRIVATE twinsift_sys)

# A burst of event payloads through the web view's script evaluation: time, CPU, frame gaps.
add_executable(transport_bench ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp)
target_link_libraries(transport_bench PRIVATE twinsift_platform_core PkgConfig::GTK PkgConfig::WEBKIT)
