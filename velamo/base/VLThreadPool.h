#pragma once

#include "shim/foundation/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velamo {

// Runs short tasks on worker threads, first in first out. A pool that is not fixed starts more
// workers when none is idle and retires idle ones after a quiet interval. One owning thread
// constructs, feeds, resizes and destroys the pool; workers only run tasks.
class ThreadPool {
public:
    // The pool carries the tag but never reads it.
    enum class TaskType : int32_t { DEFAULT = 0 };

    using Callback = std::function<void(int)>;
    using TimePoint = std::chrono::steady_clock::time_point;
    // A monotonic clock; tests pass a controllable one.
    using Clock = std::function<TimePoint()>;

    struct Task {
        TaskType type = TaskType::DEFAULT;
        std::unique_ptr<Callback> callback;
    };

    // A first-in-first-out queue whose every operation holds its own mutex.
    template <typename T>
    class ThreadSafeQueue {
    public:
        bool push(T value) {
            std::lock_guard<std::mutex> lock(_mutex);
            _queue.push_back(std::move(value));
            return true;
        }

        bool pop(T& out) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_queue.empty()) {
                return false;
            }
            out = std::move(_queue.front());
            _queue.pop_front();
            return true;
        }

        bool empty() const {
            std::lock_guard<std::mutex> lock(_mutex);
            return _queue.empty();
        }

    private:
        std::deque<T> _queue;
        mutable std::mutex _mutex;
    };

    // A fixed pool of the workers the system gave, up to threadNum; null when memory for it cannot
    // be had or not one worker started.
    static std::unique_ptr<ThreadPool> newFixedThreadPool(int threadNum);

    // Starts minThreadNum workers; the maximum is raised to the minimum if below it.
    ThreadPool(int minThreadNum, int maxThreadNum, Clock clock = Clock());
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    void setFixedSize(bool isFixedSize);

    // Queues a task that receives the index of the worker slot that runs it.
    void pushTask(Callback runnable, TaskType type = TaskType::DEFAULT);

    // Lets the workers empty the queue, joins them and drops tasks that arrive later. Runs once.
    void stop();

    int getIdleThreadNum() const;
    void joinThread(int tid);
    void stopAllTasks();
    // Retires up to two idle workers above the minimum; true when at most the minimum remain.
    bool tryShrinkPool();
    void stretchPool(int count);

private:
    void init();
    bool setThread(int tid);
    void runWorker(int tid, std::shared_ptr<std::atomic<bool>> abortFlag);
    void addIdle(int delta);
    void resizeBeforePush();
    void notifyAll();
    int slotCount() const;
    float secondsSince(TimePoint start) const;

    std::vector<shim::Thread> _threads;
    std::vector<std::shared_ptr<std::atomic<bool>>> _abortFlags;
    std::vector<std::shared_ptr<std::atomic<bool>>> _idleFlags;
    std::vector<std::shared_ptr<std::atomic<bool>>> _initedFlags;

    ThreadSafeQueue<Task> _taskQueue;
    std::atomic<bool> _isStop{false};

    int _idleThreadNum = 0;
    mutable std::mutex _idleThreadNumMutex;

    std::mutex _queueMutex;
    std::condition_variable _taskCondition;

    int _minThreadNum;
    int _maxThreadNum;
    int _initedThreadNum = 0;

    Clock _clock;
    TimePoint _lastShrinkTime;
    float _shrinkInterval = 5.0f;
    int _shrinkStep = 2;
    int _stretchStep = 2;
    bool _isFixedSize = false;
};

} // namespace velamo
