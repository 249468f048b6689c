# websocket_bench: one client script run by the real program and by node's ws client, against the
# same loopback ws@8 echo server.
if(TARGET websocket_bench)
  target_include_directories(websocket_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(websocket_bench PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             VELAMO_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                             VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>")
  add_dependencies(websocket_bench velamo-mobile)
endif()
