#include "SorvikSdk/SDK/api/SorvikURLSession.h"

#include <curl/curl.h>

struct SorvikURLSession::Transfer {
    Request request;
    Completion completion;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, curl_easy_cleanup};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, curl_slist_free_all};
    std::string received;
};

namespace {

// Runs on the session's worker thread. Returning less than given makes libcurl fail the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<std::string*>(user);
    size_t bytes = size * count;
    if (bytes > SorvikURLSession::kMaxReplyBytes - received->size()) {
        return 0;
    }
    received->append(data, bytes);
    return bytes;
}

bool configure(SorvikURLSession::Request& request, CURL* easy, curl_slist** headers, std::string* received) {
    for (const std::string& header : request.headers) {
        curl_slist* grown = curl_slist_append(*headers, header.c_str());
        if (grown == nullptr) {
            return false;
        }
        *headers = grown;
    }
    const std::string& body = request.body ? *request.body : std::string();
    return curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headers) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_TIMEOUT, request.timeoutSeconds) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, received) == CURLE_OK;
}

} // namespace

SorvikURLSession& SorvikURLSession::shared() {
    static SorvikURLSession session;
    return session;
}

SorvikURLSession::SorvikURLSession() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _multi = curl_multi_init();
    _worker = std::thread([this] { run(); });
}

SorvikURLSession::~SorvikURLSession() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    curl_multi_wakeup(_multi);
    _worker.join();
    for (auto& [easy, transfer] : _running) {
        curl_multi_remove_handle(_multi, easy);
    }
    _running.clear();
    curl_multi_cleanup(_multi);
}

void SorvikURLSession::post(Request request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queued.push_back(std::move(transfer));
    }
    curl_multi_wakeup(_multi);
}

// Worker thread.
void SorvikURLSession::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) {
                return;
            }
        }
        startQueued();
        int active = 0;
        curl_multi_perform(_multi, &active);
        finishDone();
        curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
}

// Worker thread.
void SorvikURLSession::startQueued() {
    std::deque<std::unique_ptr<Transfer>> queued;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        queued.swap(_queued);
    }
    for (auto& transfer : queued) {
        transfer->easy.reset(curl_easy_init());
        curl_slist* headers = nullptr;
        bool ready = transfer->easy != nullptr &&
                     configure(transfer->request, transfer->easy.get(), &headers, &transfer->received);
        transfer->headers.reset(headers);
        if (!ready || curl_multi_add_handle(_multi, transfer->easy.get()) != CURLM_OK) {
            transfer->completion(Response());
            continue;
        }
        void* key = transfer->easy.get();
        _running.emplace(key, std::move(transfer));
    }
}

// Worker thread.
void SorvikURLSession::finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURLcode result = message->data.result;
        auto found = _running.find(message->easy_handle);
        if (found == _running.end()) {
            continue;
        }
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        _running.erase(found);
        curl_multi_remove_handle(_multi, transfer->easy.get());
        Response response;
        response.completed = result == CURLE_OK;
        char* type = nullptr;
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
        if (curl_easy_getinfo(transfer->easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
            response.contentType = type;
        }
        response.body = std::move(transfer->received);
        transfer->completion(std::move(response));
    }
}
