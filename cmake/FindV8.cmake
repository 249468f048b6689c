# Finds V8 10.2 inside an unpacked Debian libnode108 (see scripts/install-deps.sh).
#   LIBNODE_PREFIX  the unpack prefix (default /opt/libnode108)
# Defines the imported target V8::V8.
set(LIBNODE_PREFIX "$ENV{LIBNODE_PREFIX}" CACHE PATH "Prefix holding the unpacked libnode108")
if(NOT LIBNODE_PREFIX)
  set(LIBNODE_PREFIX /opt/libnode108 CACHE PATH "Prefix holding the unpacked libnode108" FORCE)
endif()

find_path(V8_INCLUDE_DIR v8.h
  PATHS "${LIBNODE_PREFIX}/usr/include/nodejs/deps/v8/include"
  NO_DEFAULT_PATH)
find_library(V8_LIBRARY NAMES libnode.so.108
  PATHS "${LIBNODE_PREFIX}/usr/lib/x86_64-linux-gnu"
  NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(V8 REQUIRED_VARS V8_LIBRARY V8_INCLUDE_DIR)

if(V8_FOUND AND NOT TARGET V8::V8)
  add_library(V8::V8 SHARED IMPORTED)
  # A system include: V8's own headers are not -Wextra clean.
  set_target_properties(V8::V8 PROPERTIES
    IMPORTED_LOCATION "${V8_LIBRARY}"
    IMPORTED_NO_SONAME OFF
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${V8_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${V8_INCLUDE_DIR}")
  get_filename_component(V8_LIBRARY_DIR "${V8_LIBRARY}" DIRECTORY)
  set_property(TARGET V8::V8 APPEND PROPERTY INTERFACE_LINK_OPTIONS "LINKER:-rpath,${V8_LIBRARY_DIR}")
endif()
mark_as_advanced(V8_INCLUDE_DIR V8_LIBRARY)
