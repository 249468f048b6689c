# The downloader against real nginx and a fault server on loopback; the script class Downloader and
# jsb.loadImage of http URLs in the real V8; downloads the program resumes after it stopped.
# DownloaderThreadTest.cpp goes into velamo_downloader_tests_thread, which TSan runs.
velamo_add_tests(velamo_downloader_tests velamo/network/downloader velamo_network)
if(TARGET velamo_downloader_tests)
  target_link_libraries(velamo_downloader_tests PRIVATE velamo_bindings_network velamo_bindings_global)
  # DownloadResumeProgramTest.cpp runs the program itself.
  target_compile_definitions(velamo_downloader_tests PRIVATE VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>")
  add_dependencies(velamo_downloader_tests velamo-mobile)
endif()
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
foreach(program velamo_downloader_tests velamo_downloader_tests_thread)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE velamo_test_support)
    target_sources(${program} PRIVATE velamo/network/downloader/LoopbackServers.cpp
                   velamo/network/downloader/DownloaderFixture.cpp)
    target_compile_definitions(${program} PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endforeach()
