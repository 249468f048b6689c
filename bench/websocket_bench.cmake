# WebSocket echo rates against node's ws client on the same loopback ws@8 server.
if(TARGET websocket_bench)
  target_link_libraries(websocket_bench PRIVATE velamo_websocket)
  target_include_directories(websocket_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(websocket_bench PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
