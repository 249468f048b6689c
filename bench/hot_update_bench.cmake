# hot_update_bench: a whole hot update against curl --parallel, both from nginx on loopback.
target_sources(hot_update_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/downloader/LoopbackServers.cpp)
target_include_directories(hot_update_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/downloader)
target_compile_definitions(hot_update_bench PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
target_link_libraries(hot_update_bench PRIVATE velamo_assets_manager velamo_test_support OpenSSL::Crypto)
