# The downloader: front end, the session back end on a transfer loop (one network thread per downloader),
# resume files; and its script class Downloader.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
add_library(velamo_network STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VLDownloader.cpp ${CMAKE_CURRENT_LIST_DIR}/VLDownloaderImpl-apple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadSession.cpp ${CMAKE_CURRENT_LIST_DIR}/DownloadTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResumeFile.cpp ${CMAKE_CURRENT_LIST_DIR}/StoragePath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Md5Stream.cpp ${CMAKE_CURRENT_LIST_DIR}/BodyDigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileStamp.cpp)
target_link_libraries(velamo_network PUBLIC velamo_base velamo_storage velamo_shim_transfer CURL::libcurl
                                            Threads::Threads PRIVATE OpenSSL::Crypto)

set(VELAMO_NETWORK_BINDINGS ${CMAKE_CURRENT_LIST_DIR}/../scripting/js-bindings)
add_library(velamo_bindings_network STATIC
  ${VELAMO_NETWORK_BINDINGS}/auto/jsb_velamo_network_auto.cpp
  ${VELAMO_NETWORK_BINDINGS}/manual/jsb_velamo_network_manual.cpp)
target_link_libraries(velamo_bindings_network PUBLIC velamo_jswrapper velamo_network)

# jsb.loadImage fetches http(s) images through the downloader.
target_link_libraries(velamo_bindings_global PUBLIC velamo_network)
