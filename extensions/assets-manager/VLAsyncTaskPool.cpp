#include "VLAsyncTaskPool.h"

#include "base/VLScheduler.h"

#include <new>

namespace velamo {

namespace {

// A completion the scheduler dropped is posted again after this long.
constexpr auto kRepostAfter = std::chrono::milliseconds(200);

std::mutex s_schedulerMutex;
std::weak_ptr<Scheduler> s_defaultScheduler;

std::shared_ptr<Scheduler> currentScheduler() {
    std::lock_guard<std::mutex> lock(s_schedulerMutex);
    return s_defaultScheduler.lock();
}

} // namespace

AsyncTaskPool* AsyncTaskPool::s_asyncTaskPool = nullptr;

AsyncTaskPool* AsyncTaskPool::getInstance() {
    if (s_asyncTaskPool == nullptr) {
        s_asyncTaskPool = new (std::nothrow) AsyncTaskPool();
    }
    return s_asyncTaskPool;
}

void AsyncTaskPool::setDefaultScheduler(const std::shared_ptr<Scheduler>& scheduler) {
    std::lock_guard<std::mutex> lock(s_schedulerMutex);
    s_defaultScheduler = scheduler;
}

// The worker starts once every member it uses exists.
AsyncTaskPool::ThreadTasks::ThreadTasks() {
    _worker = std::thread([this]() { run(); });
}

AsyncTaskPool::ThreadTasks::~ThreadTasks() {
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stopped = true;
        _tasks = {};
        _callbacks = {};
    }
    _condition.notify_all();
    _worker.join();
}

// Worker thread.
void AsyncTaskPool::ThreadTasks::run() {
    for (;;) {
        std::function<void()> task;
        AsyncTaskCallBack record;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            const auto ready = [this]() { return _stopped || !_tasks.empty(); };
            if (_undelivered.empty()) {
                _condition.wait(lock, ready);
            } else if (!_condition.wait_for(lock, kRepostAfter, ready)) {
                lock.unlock();
                repostDropped();
                continue;
            }
            if (_stopped && _tasks.empty()) {
                return;
            }
            task = std::move(_tasks.front());
            record = std::move(_callbacks.front());
            _tasks.pop();
            _callbacks.pop();
        }
        task();
        auto delivery = std::make_shared<Delivery>();
        delivery->record = std::move(record);
        post(delivery);
        _undelivered.push_back(delivery);
        repostDropped();
    }
}

// Worker thread.
void AsyncTaskPool::ThreadTasks::post(const std::shared_ptr<Delivery>& delivery) {
    delivery->postedAt = std::chrono::steady_clock::now();
    std::shared_ptr<Scheduler> scheduler = currentScheduler();
    if (!scheduler) {
        return;
    }
    scheduler->performFunctionInEngineThread([delivery]() {
        if (!delivery->ran.exchange(true) && delivery->record.callback) {
            delivery->record.callback(delivery->record.callbackParam);
        }
    });
}

// Worker thread.
void AsyncTaskPool::ThreadTasks::repostDropped() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = _undelivered.begin(); it != _undelivered.end();) {
        if ((*it)->ran.load()) {
            it = _undelivered.erase(it);
            continue;
        }
        if (now - (*it)->postedAt >= kRepostAfter) {
            post(*it);
        }
        ++it;
    }
}

} // namespace velamo
