# The WebGL binding against three oracles (tests/webgl): scenes written once against a WebGL-style
# context run in the runtime per call (recording a trace) and through the command buffer, the
# trace is replayed as plain GL by webgl_trace_replay, and the scenes run in headless Chromium.
# Two setup tests run everything once; each comparison is its own test, named after the scene.
# Included from tests/CMakeLists.txt.
if(NOT VELAMO_SANITIZE STREQUAL "thread" AND TARGET jsb_webgl_test_runner)
  add_executable(webgl_trace_replay tools/webgl_trace_replay.cpp)
  target_link_libraries(webgl_trace_replay PRIVATE velamo_shim)

  set(oracle_out ${CMAKE_CURRENT_BINARY_DIR}/webgl_oracles)
  set(oracle ${VELAMO_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/webgl/harness/oracle.py)
  add_test(NAME webgl_oracle.run_runtime
           COMMAND ${oracle} run-runtime --runner $<TARGET_FILE:jsb_webgl_test_runner>
                   --replay $<TARGET_FILE:webgl_trace_replay> --out ${oracle_out})
  set_tests_properties(webgl_oracle.run_runtime PROPERTIES FIXTURES_SETUP webgl_oracle_runtime)
  # Browser comparisons stay in the release run.
  add_test(NAME webgl_oracle.run_browser COMMAND ${oracle} run-browser --out ${oracle_out})
  set_tests_properties(webgl_oracle.run_browser PROPERTIES FIXTURES_SETUP webgl_oracle_browser
                       LABELS "browser;release-only")
  add_test(NAME webgl_oracle.comparison COMMAND ${VELAMO_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/webgl/harness/oracle_compare_test.py)
  add_test(NAME webgl_oracle.batch_opcode_coverage COMMAND ${oracle} coverage --out ${oracle_out})
  set_tests_properties(webgl_oracle.batch_opcode_coverage PROPERTIES FIXTURES_REQUIRED webgl_oracle_runtime)

  file(GLOB drawing_scenes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/webgl/scenes/*.js)
  file(GLOB error_scenes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/webgl/scenes/errors/*.js)
  foreach(scene ${drawing_scenes})
    get_filename_component(name ${scene} NAME_WE)
    foreach(against gl batch)
      add_test(NAME webgl_oracle.${against}.${name} COMMAND ${oracle} compare ${against} ${name} --out ${oracle_out})
      set_tests_properties(webgl_oracle.${against}.${name} PROPERTIES FIXTURES_REQUIRED webgl_oracle_runtime)
    endforeach()
  endforeach()
  foreach(scene ${drawing_scenes} ${error_scenes})
    get_filename_component(name ${scene} NAME_WE)
    add_test(NAME webgl_oracle.browser.${name} COMMAND ${oracle} compare browser ${name} --out ${oracle_out})
    set_tests_properties(webgl_oracle.browser.${name} PROPERTIES
                         FIXTURES_REQUIRED "webgl_oracle_runtime;webgl_oracle_browser" LABELS "browser;release-only")
  endforeach()
  # The unmodified regl library drawing the same scenes here and in the browser (webgl/libs).
  add_test(NAME webgl_oracle.browser.regl
           COMMAND ${VELAMO_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/webgl/libs/regl_oracle.py --runner $<TARGET_FILE:jsb_webgl_test_runner>)
  set_tests_properties(webgl_oracle.browser.regl PROPERTIES LABELS "browser;release-only")
endif()
