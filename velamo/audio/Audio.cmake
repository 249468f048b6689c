# Audio engine: the front end, the OpenAL back end with its players and decoded sounds, the
# decoder over libsndfile and the audio-session handler; and the script classes AudioEngine and
# AudioProfile.
pkg_check_modules(AUDIO_DEPS REQUIRED IMPORTED_TARGET GLOBAL openal sndfile)
file(GLOB VELAMO_AUDIO_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/apple/*.cpp)
add_library(velamo_audio STATIC ${VELAMO_AUDIO_SOURCES})
target_link_libraries(velamo_audio PUBLIC velamo_base velamo_storage velamo_event velamo_shim_audio_session
                                          velamo_shim_application PkgConfig::AUDIO_DEPS ${CMAKE_DL_LIBS})

add_library(velamo_bindings_audio STATIC
  ${CMAKE_SOURCE_DIR}/velamo/scripting/js-bindings/auto/jsb_audioengine_auto.cpp)
target_link_libraries(velamo_bindings_audio PUBLIC velamo_jswrapper velamo_audio)
