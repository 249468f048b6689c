# downloader_bench serves its files from nginx through the tests' loopback helper.
target_sources(downloader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/downloader/LoopbackServers.cpp)
target_include_directories(downloader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/downloader)
target_compile_definitions(downloader_bench PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
target_link_libraries(downloader_bench PRIVATE velamo_network velamo_test_support)
