# WebSocket over libwebsockets (one service thread), the URI parser and the Socket.IO wire format.
pkg_check_modules(LIBWEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)
add_library(velamo_websocket STATIC
  ${CMAKE_SOURCE_DIR}/shim/websocket/WebSocketClient.cpp ${CMAKE_SOURCE_DIR}/shim/websocket/WebSocketLink.cpp
  ${CMAKE_SOURCE_DIR}/shim/websocket/WebSocketService.cpp
  network/WebSocket-apple.cpp network/Uri.cpp network/SocketIOPacket.cpp network/SocketIO.cpp)
velamo_rapidjson_sources(network/SocketIOPacket.cpp)
target_link_libraries(velamo_websocket PUBLIC velamo_base velamo_storage velamo_shim_objc velamo_http
                                              velamo_shim_http_token PkgConfig::LIBWEBSOCKETS)

# The script classes WebSocket and SocketIO.
add_library(velamo_bindings_websocket STATIC scripting/js-bindings/manual/jsb_websocket.cpp
  scripting/js-bindings/manual/jsb_socketio.cpp)
target_link_libraries(velamo_bindings_websocket PUBLIC velamo_jswrapper velamo_websocket)
