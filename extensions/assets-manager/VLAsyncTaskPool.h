#pragma once

// Three typed worker threads for short jobs off the main thread; each job's completion callback
// comes back to the main thread through the engine scheduler.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>

namespace velamo {

class Scheduler;

class AsyncTaskPool {
public:
    enum class TaskType { TASK_TYPE_0 = 0, TASK_TYPE_1 = 1, TASK_TYPE_2 = 2 };

    static AsyncTaskPool* getInstance();
    // The scheduler callbacks go to when no application exists (tests, tools); any thread.
    static void setDefaultScheduler(const std::shared_ptr<Scheduler>& scheduler);

    template <class F>
    void enqueue(TaskType type, const std::function<void(void*)>& callback, void* callbackParam, F&& f) {
        _threadTasks[size_t(type)].enqueue(callback, callbackParam, std::forward<F>(f));
    }

    class ThreadTasks {
    public:
        struct AsyncTaskCallBack {
            std::function<void(void*)> callback;
            void* callbackParam = nullptr;
        };

        ThreadTasks();
        ~ThreadTasks();
        ThreadTasks(const ThreadTasks&) = delete;
        ThreadTasks& operator=(const ThreadTasks&) = delete;

        template <class F>
        void enqueue(const std::function<void(void*)>& callback, void* callbackParam, F&& f) {
            std::function<void()> task(std::forward<F>(f));
            {
                std::lock_guard<std::mutex> lock(_queueMutex);
                if (_stopped) {
                    return;
                }
                _tasks.push([task]() { task(); });
                _callbacks.push(AsyncTaskCallBack{callback, callbackParam});
            }
            _condition.notify_one();
        }

    private:
        // One completion on its way to the main thread; it runs at most once however often posted.
        struct Delivery {
            AsyncTaskCallBack record;
            std::atomic<bool> ran{false};
            std::chrono::steady_clock::time_point postedAt;
        };

        void run();
        void post(const std::shared_ptr<Delivery>& delivery);
        void repostDropped();

        std::thread _worker;
        std::queue<std::function<void()>> _tasks;
        std::queue<AsyncTaskCallBack> _callbacks;
        std::mutex _queueMutex;
        std::condition_variable _condition;
        bool _stopped = false;
        // Worker thread only: completions posted and not yet run (a VM restart empties the
        // scheduler's queue; these are posted again).
        std::list<std::shared_ptr<Delivery>> _undelivered;
    };

private:
    AsyncTaskPool() = default;

    std::array<ThreadTasks, 3> _threadTasks;
    static AsyncTaskPool* s_asyncTaskPool;
};

} // namespace velamo
