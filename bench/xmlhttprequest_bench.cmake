# xmlhttprequest_bench runs XMLHttpRequest in the script engine against nginx from the tests' helper.
find_package(OpenSSL REQUIRED)
target_sources(xmlhttprequest_bench PRIVATE BenchScriptEngine.cpp
  ${CMAKE_SOURCE_DIR}/tests/velamo/network/http/NginxServer.cpp)
target_include_directories(xmlhttprequest_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/velamo/network/http)
include(${CMAKE_SOURCE_DIR}/tests/support/Support.cmake)
target_link_libraries(xmlhttprequest_bench PRIVATE velamo_bindings_xmlhttprequest OpenSSL::Crypto velamo_test_support)
