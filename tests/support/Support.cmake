# What tests and benches share for running real servers on loopback (headers only): TempDir, free
# ports and child processes, nginx with a prefix of its own, and a scheduler pump. Header-only so
# that programs compiling a helper source directly (without linking this) still build.
if(NOT TARGET velamo_test_support)
  add_library(velamo_test_support INTERFACE)
  target_include_directories(velamo_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
