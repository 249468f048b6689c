# Hot update: manifests, the update manager with its downloads and crash-safe apply, the async task
# pool that unpacks archives.
add_library(velamo_assets_manager STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Manifest.cpp ${CMAKE_CURRENT_LIST_DIR}/VLAsyncTaskPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VLEventAssetsManagerEx.cpp ${CMAKE_CURRENT_LIST_DIR}/AssetsManagerEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateApplier.cpp ${CMAKE_CURRENT_LIST_DIR}/ZipExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadUnitBuilder.cpp ${CMAKE_CURRENT_LIST_DIR}/PendingApply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StorageLock.cpp ${CMAKE_CURRENT_LIST_DIR}/FileMd5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParallelWork.cpp ${CMAKE_CURRENT_LIST_DIR}/DownloadBatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManifestStore.cpp ${CMAKE_CURRENT_LIST_DIR}/FinishedUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateArchive.cpp ${CMAKE_CURRENT_LIST_DIR}/TempFolder.cpp)
target_include_directories(velamo_assets_manager PUBLIC ${CMAKE_CURRENT_LIST_DIR})
velamo_rapidjson_sources(${CMAKE_CURRENT_LIST_DIR}/Manifest.cpp)
target_link_libraries(velamo_assets_manager PUBLIC velamo_base velamo_storage velamo_network velamo_shim_json_depth
                                            PkgConfig::MINIZIP Threads::Threads
                                            PRIVATE OpenSSL::Crypto)

# Script classes AssetsManager, EventAssetsManager and Manifest.
add_library(velamo_bindings_extension STATIC
  ${CMAKE_SOURCE_DIR}/velamo/scripting/js-bindings/auto/jsb_velamo_extension_auto.cpp)
target_link_libraries(velamo_bindings_extension PUBLIC velamo_jswrapper velamo_assets_manager)
