# The script debugger: its parts against V8 in process, and the program with real DevTools clients.
velamo_add_tests(velamo_debugger_tests velamo/scripting/js-bindings/debugger velamo_debugger)
foreach(program velamo_debugger_tests velamo_debugger_tests_thread)
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ios/debugger/LoopbackClient.cpp)
  endif()
endforeach()

velamo_add_tests(velamo_debugger_host_tests ios/debugger velamo_base)
if(TARGET velamo_debugger_host_tests)
  target_compile_definitions(velamo_debugger_host_tests PRIVATE
    VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>"
    VELAMO_DEVTOOLS_CLIENT_DIR="${CMAKE_SOURCE_DIR}/tests/servers/devtools-client")
  target_sources(velamo_debugger_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ios/debugger/ChildProcess.cpp
                                                    ${CMAKE_CURRENT_SOURCE_DIR}/ios/debugger/LoopbackClient.cpp)
  add_dependencies(velamo_debugger_host_tests velamo-mobile)
endif()
