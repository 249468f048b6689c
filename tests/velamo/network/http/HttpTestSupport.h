#pragma once

#include "base/VLScheduler.h"
#include "network/HttpClient.h"
#include "support/SchedulerPump.h"
#include "base/EngineScheduler.h"

#include <chrono>
#include <memory>
#include <string>

namespace velamo_test {

// What a finished request left, copied out of its response inside the callback.
struct Answer {
    bool arrived = false;
    bool succeed = false;
    int64_t code = 0;
    std::string header;
    std::string body;
    std::string error;
};

// An engine scheduler for the client, pumped by hand as the main loop would.
class ClientHarness {
public:
    ClientHarness() : _scheduler(std::make_shared<velamo::Scheduler>()) {
        velamo::EngineScheduler::attach(_scheduler);
    }
    ~ClientHarness() {
        velamo::EngineScheduler::detach();
    }

    velamo::Scheduler& scheduler() { return *_scheduler; }

    // Sets the request's callback to fill `answer`.
    static void answerInto(velamo::network::HttpRequest* request, Answer* answer) {
        request->setResponseCallback([answer](velamo::network::HttpClient*, velamo::network::HttpResponse* r) {
            answer->arrived = true;
            answer->succeed = r->isSucceed();
            answer->code = r->getResponseCode();
            answer->header.assign(r->getResponseHeader()->begin(), r->getResponseHeader()->end());
            answer->body.assign(r->getResponseData()->begin(), r->getResponseData()->end());
            answer->error = r->getErrorBuffer();
        });
    }

    // Updates the scheduler until `done` holds or the hang guard expires.
    template <typename Done>
    bool pumpUntil(Done done, int seconds = 30) {
        return velamo_test::pumpUntil(*_scheduler, done, std::chrono::seconds(seconds), 0.001f);
    }

    // One request through sendImmediate; `prepare` fills it after the method and URL.
    template <typename Prepare>
    Answer exchange(velamo::network::HttpRequest::Type type, const std::string& url, Prepare prepare) {
        Answer answer;
        auto* request = new velamo::network::HttpRequest();
        request->setRequestType(type);
        request->setUrl(url);
        prepare(request);
        answerInto(request, &answer);
        velamo::network::HttpClient::getInstance()->sendImmediate(request);
        request->release();
        pumpUntil([&] { return answer.arrived; });
        return answer;
    }
    Answer exchange(velamo::network::HttpRequest::Type type, const std::string& url) {
        return exchange(type, url, [](velamo::network::HttpRequest*) {});
    }

private:
    std::shared_ptr<velamo::Scheduler> _scheduler;
};

} // namespace velamo_test
