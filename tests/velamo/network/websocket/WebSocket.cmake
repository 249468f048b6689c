# WebSocket, URI parser and Socket.IO tests against loopback peers (tests/servers) on 127.0.0.1.
# WebSocketThreadTest (the service thread at work) also runs under TSan.
velamo_add_tests(velamo_websocket_tests velamo/network/websocket velamo_websocket)
foreach(program velamo_websocket_tests velamo_websocket_tests_thread)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endforeach()

# The script classes WebSocket and SocketIO against the same peers: one JS file per behaviour group.
if(NOT VELAMO_SANITIZE STREQUAL "thread")
  add_executable(jsb_network_test_runner tools/jsb_network_test_runner.cpp)
  target_link_libraries(jsb_network_test_runner PRIVATE velamo_bindings_websocket velamo_script_test_runner)
  target_include_directories(jsb_network_test_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(jsb_network_test_runner PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  velamo_add_js_tests(jsb_network_script velamo/network/websocket/scripts ".js" jsb_network_test_runner
                      tests/velamo/scripting/lib/assert.js)
endif()

# The program itself: the main loop wakes for posted work.
if(TARGET velamo_websocket_tests AND TARGET velamo-mobile)
  target_compile_definitions(velamo_websocket_tests PRIVATE VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>")
  add_dependencies(velamo_websocket_tests velamo-mobile)
endif()

# The same WebSocket script as a game in velamo-mobile and in headless Chromium against the raw peer.
if(NOT VELAMO_SANITIZE AND TARGET velamo-mobile)
  add_test(NAME jsb_websocket_browser.hostile_peer
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/browser/compare_with_chromium.py $<TARGET_FILE:velamo-mobile>)
endif()
