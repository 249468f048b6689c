# xmlhttprequest_bench runs XMLHttpRequest in the script engine and in the real program against
# nginx from the tests' helper; its large-body baseline is a small libcurl program of its own.
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
add_executable(xhr_body_baseline ${CMAKE_CURRENT_SOURCE_DIR}/helpers/xhr_body_baseline.c)
target_link_libraries(xhr_body_baseline PRIVATE CURL::libcurl)
target_sources(xmlhttprequest_bench PRIVATE BenchScriptEngine.cpp
  ${CMAKE_SOURCE_DIR}/tests/velamo/network/http/NginxServer.cpp)
target_include_directories(xmlhttprequest_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/http)
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
target_link_libraries(xmlhttprequest_bench PRIVATE velamo_bindings_xmlhttprequest OpenSSL::Crypto velamo_test_support)
target_compile_definitions(xmlhttprequest_bench PRIVATE VELAMO_HOST_PROGRAM="$<TARGET_FILE:velamo-mobile>"
                           VELAMO_XHR_BODY_BASELINE="$<TARGET_FILE:xhr_body_baseline>")
add_dependencies(xmlhttprequest_bench velamo-mobile xhr_body_baseline)
