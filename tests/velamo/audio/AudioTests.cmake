# Audio engine: the decoder, playback captured from OpenAL's loopback device, the front end's
# rules, the session and the threads, with sound files sox makes at test time.
velamo_add_tests(velamo_audio_tests velamo/audio velamo_audio)
foreach(program velamo_audio_tests velamo_audio_tests_thread)
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SoundFixtures.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/AudioEngineFixture.cpp)
    # Where the sound files are made on first use; a new name whenever their recipe changes.
    target_compile_definitions(${program} PRIVATE
      VELAMO_AUDIO_FIXTURES_DIR="${CMAKE_CURRENT_BINARY_DIR}/audio_fixtures/v4")
  endif()
endforeach()

# Script classes AudioEngine and AudioProfile: script-level tests (one JS file per behaviour group,
# over two engine lives) and golden tests of the binding error reports, on OpenAL's null output.
if(NOT VELAMO_SANITIZE STREQUAL "thread")
  add_executable(jsb_audio_test_runner ${CMAKE_SOURCE_DIR}/tests/tools/jsb_audio_test_runner.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/SoundFixtures.cpp)
  target_include_directories(jsb_audio_test_runner PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(jsb_audio_test_runner PRIVATE
    VELAMO_AUDIO_FIXTURES_DIR="${CMAKE_CURRENT_BINARY_DIR}/audio_fixtures/v4")
  target_link_libraries(jsb_audio_test_runner PRIVATE velamo_bindings_audio velamo_bindings_canvas
                                                      velamo_script_test_runner)
  velamo_add_js_tests(jsb_audio_script velamo/scripting/js-bindings/audio ".js" jsb_audio_test_runner --cycles 2 tests/velamo/scripting/lib/assert.js)
  velamo_add_js_tests(jsb_audio_golden velamo/scripting/js-bindings/audio/golden "" python3 tests/tools/golden_compare.py $<TARGET_FILE:jsb_audio_test_runner>)
endif()
