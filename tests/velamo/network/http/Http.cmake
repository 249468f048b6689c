# HTTP client and XMLHttpRequest tests against nginx and a node server on 127.0.0.1.
find_package(OpenSSL REQUIRED)
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
add_library(velamo_test_http_servers STATIC ${CMAKE_CURRENT_LIST_DIR}/NginxServer.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/NodeServer.cpp)
target_include_directories(velamo_test_http_servers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(velamo_test_http_servers PRIVATE VELAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(velamo_test_http_servers PUBLIC OpenSSL::Crypto velamo_test_support)

velamo_add_tests(velamo_http_tests velamo/network/http velamo_http velamo_test_http_servers)

# XMLHttpRequest in the real V8: one test per scripts/*.js, with the assertions of assert.js.
if(NOT VELAMO_SANITIZE STREQUAL "thread")
  add_executable(jsb_xhr_test_runner ${CMAKE_SOURCE_DIR}/tests/tools/jsb_xhr_test_runner.cpp)
  target_link_libraries(jsb_xhr_test_runner PRIVATE velamo_bindings_xmlhttprequest velamo_script_test_runner
                                                    velamo_test_http_servers)
  target_include_directories(jsb_xhr_test_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests/tools)
  velamo_add_js_tests(jsb_xhr_script velamo/network/http/scripts ".js" jsb_xhr_test_runner
                      tests/velamo/scripting/lib/assert.js)
  # Under a low descriptor limit, as a game that keeps many large answers meets the usual one.
  add_test(NAME jsb_xhr_script.few_descriptors
           COMMAND sh -c "ulimit -n 64 && exec \"$0\" \"$@\"" $<TARGET_FILE:jsb_xhr_test_runner>
                   tests/velamo/scripting/lib/assert.js tests/velamo/network/http/limits/few_descriptors.js
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endif()

# The program itself with XMLHttpRequest registered.
velamo_add_tests(velamo_http_host_tests velamo/network/http/host velamo_test_http_servers)
if(TARGET velamo_http_host_tests)
  target_compile_definitions(velamo_http_host_tests PRIVATE VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>")
  add_dependencies(velamo_http_host_tests velamo-mobile)
endif()

# The same XMLHttpRequest script in velamo-mobile and in headless Chromium against one node server.
if(NOT VELAMO_SANITIZE)
  add_test(NAME jsb_xhr_browser.event_order
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/browser/compare_with_chromium.py $<TARGET_FILE:jsb_xhr_test_runner>)
endif()
