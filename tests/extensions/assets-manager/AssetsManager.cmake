# Hot update: manifests, the task pool, the crash-safe apply and whole updates against nginx on
# loopback. AsyncTaskPoolThreadTest.cpp goes into velamo_assets_manager_tests_thread (TSan).
velamo_add_tests(velamo_assets_manager_tests extensions/assets-manager velamo_assets_manager)
foreach(program velamo_assets_manager_tests velamo_assets_manager_tests_thread)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE velamo_test_support)
    target_sources(${program} PRIVATE velamo/network/downloader/LoopbackServers.cpp
                   extensions/assets-manager/HotUpdateFixture.cpp)
    target_compile_definitions(${program} PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endforeach()
if(TARGET velamo_assets_manager_tests)
  target_link_libraries(velamo_assets_manager_tests PRIVATE velamo_bindings_extension velamo_bindings_global)
endif()
if(TARGET fuzz_manifest)
  target_link_libraries(fuzz_manifest PRIVATE velamo_assets_manager)
endif()
