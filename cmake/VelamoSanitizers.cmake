# Sanitizer and fuzzing flags for the whole build.
# libnode is built without RTTI, so the vptr check of UBSan cannot run against it.
if(VELAMO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
  # Programs are linked at a fixed address: a position-independent one carried ~340,000 relative
  # relocations of the sanitizers' metadata, applied at every start (a third of a test's start-up).
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # This is the configuration every test runs under with the code's assertions checked.
  add_compile_options(-UNDEBUG)
elseif(VELAMO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VELAMO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELAMO_SANITIZE must be empty, address or thread")
endif()

if(VELAMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELAMO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# RapidJSON 1.1 adds offsets to the null start of its growing stacks, which clang's UBSan flags in
# the fuzz build (a fault of the header library, not of how we call it): the sources that parse
# JSON with it leave out that one check there. Directory-scoped, like the property it sets.
function(velamo_rapidjson_sources)
  if(VELAMO_FUZZ)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endfunction()
