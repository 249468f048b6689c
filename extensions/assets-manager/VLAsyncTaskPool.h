#pragma once

// Three typed worker threads for short jobs off the main thread; each job's completion callback
// comes back to the main thread through the engine scheduler, as a native completion a VM restart
// keeps.

#include "shim/foundation/MainQueueFunction.h"
#include "shim/foundation/Thread.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>

namespace velamo {

class AsyncTaskPool {
public:
    enum class TaskType { TASK_TYPE_0 = 0, TASK_TYPE_1 = 1, TASK_TYPE_2 = 2 };

    static AsyncTaskPool* getInstance();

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

        explicit ThreadTasks(shim::MainQueueFunction mainQueue);
        ~ThreadTasks();
        ThreadTasks(const ThreadTasks&) = delete;
        ThreadTasks& operator=(const ThreadTasks&) = delete;

        template <class F>
        void enqueue(const std::function<void(void*)>& callback, void* callbackParam, F&& f) {
            std::function<void()> task(std::forward<F>(f));
            if (!ensureWorker()) {
                runHere(task, AsyncTaskCallBack{callback, callbackParam});
                return;
            }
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
        // The enqueuing thread: false when the system refuses the worker, whose jobs then run on
        // the enqueuing thread (their callbacks still come later, from the main queue).
        bool ensureWorker();
        void runHere(const std::function<void()>& task, AsyncTaskCallBack record);
        void run();

        const shim::MainQueueFunction _mainQueue;
        shim::Thread _worker;
        std::queue<std::function<void()>> _tasks;
        std::queue<AsyncTaskCallBack> _callbacks;
        std::mutex _queueMutex;
        std::condition_variable _condition;
        bool _stopped = false;
    };

private:
    explicit AsyncTaskPool(const shim::MainQueueFunction& mainQueue);

    std::array<ThreadTasks, 3> _threadTasks;
    static AsyncTaskPool* s_asyncTaskPool;
};

} // namespace velamo
