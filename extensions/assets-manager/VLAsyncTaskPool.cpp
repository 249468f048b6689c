/*
 * Creates the shared pool on first use and runs each type's queued jobs one at a time, in order. A
 * job and its callback record sit in two parallel queues under one mutex, pushed and popped
 * together so that their fronts match. The worker runs the job, then posts the callback to the
 * main queue.
 */
#include "VLAsyncTaskPool.h"

#include "base/EngineScheduler.h"

#include <new>
#include <utility>

namespace velamo {

AsyncTaskPool* AsyncTaskPool::s_asyncTaskPool = nullptr;

AsyncTaskPool* AsyncTaskPool::getInstance() {
    if (s_asyncTaskPool == nullptr) {
        s_asyncTaskPool =
            new (std::nothrow) AsyncTaskPool(EngineScheduler::mainQueue(Scheduler::PostedWork::Native));
    }
    return s_asyncTaskPool;
}

AsyncTaskPool::AsyncTaskPool(const shim::MainQueueFunction& mainQueue)
    : _threadTasks{ThreadTasks(mainQueue), ThreadTasks(mainQueue), ThreadTasks(mainQueue)} {}

// The worker starts once every member it uses exists.
AsyncTaskPool::ThreadTasks::ThreadTasks(shim::MainQueueFunction mainQueue) : _mainQueue(std::move(mainQueue)) {
    ensureWorker();
}

bool AsyncTaskPool::ThreadTasks::ensureWorker() {
    // An unstarted worker is tried again at each enqueue, since only a joinable one skips the
    // start.
    return _worker.joinable() || _worker.start("async task", [this]() { run(); });
}

void AsyncTaskPool::ThreadTasks::runHere(const std::function<void()>& task, AsyncTaskCallBack record) {
    task();
    if (record.callback) {
        _mainQueue([record]() { record.callback(record.callbackParam); });
    }
}

AsyncTaskPool::ThreadTasks::~ThreadTasks() {
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // sleeping. Waiting jobs are dropped with their callbacks; one already running is waited
        // for by the join.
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
            _condition.wait(lock, ready);
            if (_stopped && _tasks.empty()) {
                return;
            }
            task = std::move(_tasks.front());
            record = std::move(_callbacks.front());
            _tasks.pop();
            _callbacks.pop();
        }
        // Runs outside the lock, so a long job does not block enqueue.
        task();
        if (record.callback) {
            _mainQueue([record]() { record.callback(record.callbackParam); });
        }
    }
}

} // namespace velamo
