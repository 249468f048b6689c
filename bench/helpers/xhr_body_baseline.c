/* The large-body baseline of xmlhttprequest_bench: what any client that holds a response body must
 * do, written plainly on libcurl. Fetches URL once, appending the body into one growing buffer,
 * and prints the nanoseconds from the start of the request to the last byte, then the byte count.
 *   xhr_body_baseline URL
 * Exit status 0 when the answer was 200 with a body, 1 otherwise. */
#include <curl/curl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct Body {
    char* data;
    size_t size;
    size_t capacity;
    int failed;
};

/* Doubles the buffer when the chunk does not fit, as a growing byte array does. */
static size_t append(char* chunk, size_t size, size_t count, void* user) {
    struct Body* body = user;
    const size_t bytes = size * count;
    if (body->size + bytes > body->capacity) {
        size_t capacity = body->capacity ? body->capacity : 16384;
        while (capacity < body->size + bytes) {
            capacity *= 2;
        }
        char* grown = realloc(body->data, capacity);
        if (grown == NULL) {
            body->failed = 1;
            return 0;
        }
        body->data = grown;
        body->capacity = capacity;
    }
    memcpy(body->data + body->size, chunk, bytes);
    body->size += bytes;
    return bytes;
}

static long long nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: xhr_body_baseline URL\n", stderr);
        return 2;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return 1;
    }
    CURL* curl = curl_easy_init();
    struct Body body = {NULL, 0, 0, 0};
    long status = 0;
    CURLcode result = CURLE_FAILED_INIT;
    long long elapsed = 0;
    if (curl != NULL) {
        curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const long long start = nowNs();
        result = curl_easy_perform(curl);
        elapsed = nowNs() - start;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
    }
    const int ok = result == CURLE_OK && status == 200 && !body.failed && body.size > 0;
    if (ok) {
        printf("%lld %zu\n", elapsed, body.size);
    }
    free(body.data);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
