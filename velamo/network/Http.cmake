# HTTP client (request, response, transfer over libcurl, cookie jar) and the XMLHttpRequest object
# with its script class.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
add_library(velamo_http STATIC
  network/HttpRequest.cpp network/HttpResponse.cpp network/HttpClient-apple.cpp
  network/HttpAsynConnection-apple.cpp network/HttpStatusPhrase.cpp
  network/HttpCookie.cpp network/HugePages.cpp network/BodyBlock.cpp)
target_link_libraries(velamo_http PUBLIC velamo_base velamo_storage velamo_shim_transfer CURL::libcurl OpenSSL::Crypto)

add_library(velamo_bindings_xmlhttprequest STATIC
  scripting/js-bindings/manual/XMLHttpRequest.cpp scripting/js-bindings/manual/jsb_xmlhttprequest.cpp)
target_link_libraries(velamo_bindings_xmlhttprequest PUBLIC velamo_jswrapper velamo_http velamo_shim_http_token)
