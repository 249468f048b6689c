/*
 * Runs queued callbacks on a set of worker slots, each slot holding a thread and shared flags for
 * abort, idle and started. The owning thread pushes tasks and, before a push to a pool that is not
 * fixed, may start or retire workers by the idle count; workers pop tasks and sleep on
 * _taskCondition when none is left. _queueMutex guards that sleep, while the task queue and the
 * idle count have mutexes of their own. stop wakes the workers, lets them empty the queue and
 * joins them before the slots are cleared.
 */
#include "base/VLThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace velamo {

namespace {

ThreadPool::TimePoint steadyNow() {
    return std::chrono::steady_clock::now();
}

std::shared_ptr<std::atomic<bool>> makeFlag(bool value) {
    return std::make_shared<std::atomic<bool>>(value);
}

} // namespace

std::unique_ptr<ThreadPool> ThreadPool::newFixedThreadPool(int threadNum) {
    // nothrow: running out of memory gives null rather than an exception.
    std::unique_ptr<ThreadPool> pool(new (std::nothrow) ThreadPool(threadNum, threadNum));
    if (pool && pool->_initedThreadNum == 0 && threadNum > 0) {
        // Its tasks would wait for ever.
        return nullptr;
    }
    if (pool) {
        pool->setFixedSize(true);
    }
    return pool;
}

ThreadPool::ThreadPool(int minThreadNum, int maxThreadNum, Clock clock)
    // Negative counts would size the slot vectors with a huge unsigned number.
    : _minThreadNum(std::max(0, minThreadNum)),
      _maxThreadNum(std::max(0, maxThreadNum)),
      _clock(clock ? std::move(clock) : Clock(steadyNow)) {
    init();
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::init() {
    _lastShrinkTime = _clock();
    _maxThreadNum = std::max(_minThreadNum, _maxThreadNum);
    // The slots are sized before the first worker starts: a worker indexes _idleFlags by its slot,
    // so that vector must not be reallocated while it runs, and its own idle flag must exist
    // before setThread.
    _threads.resize(_maxThreadNum);
    _abortFlags.resize(_maxThreadNum);
    _idleFlags.resize(_maxThreadNum);
    _initedFlags.resize(_maxThreadNum);

    for (int i = 0; i < _maxThreadNum; ++i) {
        _idleFlags[i] = makeFlag(false);
        if (i < _minThreadNum) {
            _abortFlags[i] = makeFlag(false);
            const bool started = setThread(i);
            _initedFlags[i] = makeFlag(started);
            if (started) {
                ++_initedThreadNum;
            }
        } else {
            _abortFlags[i] = makeFlag(true);
            _initedFlags[i] = makeFlag(false);
        }
    }
}

void ThreadPool::setFixedSize(bool isFixedSize) {
    _isFixedSize = isFixedSize;
}

bool ThreadPool::setThread(int tid) {
    // A thread the system refuses leaves the slot not started.
    std::shared_ptr<std::atomic<bool>> abortFlag = _abortFlags[tid];
    // The worker holds its own share of the abort flag but only a raw pointer to the pool, so it
    // must be joined before the pool goes.
    return _threads[tid].start("thread pool", [this, tid, abortFlag] { runWorker(tid, abortFlag); });
}

// Runs on worker thread tid until stop, or until its abort flag retires it.
void ThreadPool::runWorker(int tid, std::shared_ptr<std::atomic<bool>> abortFlag) {
    std::atomic<bool>& isIdle = *_idleFlags[tid];
    Task task;
    bool isPop = _taskQueue.pop(task);
    for (;;) {
        while (isPop) {
            // Destroyed at the end of each round, so what a callback captured is gone before the
            // worker runs another task or goes idle.
            std::unique_ptr<Callback> callback = std::move(task.callback);
            (*callback)(tid);
            if (*abortFlag) {
                return;
            }
            isPop = _taskQueue.pop(task);
        }

        std::unique_lock<std::mutex> lock(_queueMutex);
        // Flag before count: whoever sees the count sees the flags behind it.
        isIdle = true;
        addIdle(1);
        // A queued task wins over stop and abort, so stop drains the queue.
        _taskCondition.wait(lock, [&] {
            isPop = _taskQueue.pop(task);
            return isPop || _isStop || *abortFlag;
        });
        isIdle = false;
        addIdle(-1);
        if (!isPop) {
            return;
        }
    }
}

void ThreadPool::addIdle(int delta) {
    std::lock_guard<std::mutex> lock(_idleThreadNumMutex);
    _idleThreadNum += delta;
}

void ThreadPool::pushTask(Callback runnable, TaskType type) {
    if (!_isFixedSize) {
        resizeBeforePush();
    }
    _taskQueue.push(Task{type, std::make_unique<Callback>(std::move(runnable))});
    // The task is in the queue before the lock is taken. A worker checks and falls asleep under
    // this mutex, so it either sees the task or gets the notification.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _taskCondition.notify_one();
}

void ThreadPool::resizeBeforePush() {
    const int idleNum = getIdleThreadNum();
    if (idleNum > _minThreadNum) {
        if (!_taskQueue.empty()) {
            return;
        }
        const TimePoint now = _clock();
        // Counts from construction or the last shrink, and is checked only on a push, so a pool
        // that gets no tasks keeps its workers.
        if (std::chrono::duration<float>(now - _lastShrinkTime).count() > _shrinkInterval) {
            tryShrinkPool();
            _lastShrinkTime = now;
            // With a minimum of 0 every worker may have retired; the task about to be queued needs one.
            if (_initedThreadNum == 0) {
                stretchPool(1);
            }
        }
    } else if (idleNum == 0) {
        stretchPool(_stretchStep);
    }
}

void ThreadPool::stop() {
    if (_isStop) {
        return;
    }
    _isStop = true;
    notifyAll();
    for (int i = 0; i < slotCount(); ++i) {
        joinThread(i);
        _threads[i] = shim::Thread();
    }
    stopAllTasks();
    _threads.clear();
    _abortFlags.clear();
}

int ThreadPool::getIdleThreadNum() const {
    std::lock_guard<std::mutex> lock(_idleThreadNumMutex);
    return _idleThreadNum;
}

// Sets no flag itself: the worker must already have been told to leave, by stop or its abort flag,
// or the join does not return.
void ThreadPool::joinThread(int tid) {
    if (tid < 0 || tid >= slotCount()) {
        std::printf("Invalid thread id %d\n", tid);
        return;
    }
    if (*_initedFlags[tid] && _threads[tid].joinable()) {
        _threads[tid].join();
        *_initedFlags[tid] = false;
        --_initedThreadNum;
    }
}

void ThreadPool::stopAllTasks() {
    Task task;
    while (_taskQueue.pop(task)) {
        task.callback.reset();
    }
}

bool ThreadPool::tryShrinkPool() {
    std::printf("shrink pool, _idleThreadNum = %d \n", getIdleThreadNum());
    const TimePoint start = _clock();

    // With 5 workers, a minimum of 2 and a step of 2 this is min(3, 2) = 2; a pool below its
    // minimum gets a negative limit and retires none.
    const int limit = std::min(_initedThreadNum - _minThreadNum, _shrinkStep);
    std::vector<int> chosen;
    for (int i = 0; i < slotCount() && static_cast<int>(chosen.size()) < limit; ++i) {
        // The flag can be out of date: a worker that has just taken a task still finishes it, then
        // sees the abort flag, and the join waits for that.
        if (*_idleFlags[i]) {
            *_abortFlags[i] = true;
            chosen.push_back(i);
        }
    }
    notifyAll();

    for (int i : chosen) {
        if (_threads[i].joinable()) {
            _threads[i].join();
        }
        _threads[i] = shim::Thread();
        *_initedFlags[i] = false;
        --_initedThreadNum;
    }

    std::printf("shrink %d threads, waste: %f seconds\n", static_cast<int>(chosen.size()), secondsSince(start));
    return _initedThreadNum <= _minThreadNum;
}

void ThreadPool::stretchPool(int count) {
    const TimePoint start = _clock();
    const int oldNum = _initedThreadNum;
    int started = 0;
    for (int i = 0; i < slotCount() && started < count; ++i) {
        if (*_initedFlags[i]) {
            continue;
        }
        *_abortFlags[i] = false;
        if (!setThread(i)) {
            *_abortFlags[i] = true;
            // A refused thread ends the attempt; its slot stays marked as not started, so a later
            // stretch can try it again.
            break;
        }
        *_initedFlags[i] = true;
        ++_initedThreadNum;
        ++started;
    }
    if (started > 0) {
        std::printf("stretch pool from %d to %d, waste %f seconds\n", oldNum, _initedThreadNum, secondsSince(start));
    }
}

void ThreadPool::notifyAll() {
    std::lock_guard<std::mutex> lock(_queueMutex);
    _taskCondition.notify_all();
}

// Bounded by the live slot vectors, which stop clears, so nothing is indexed after stop.
int ThreadPool::slotCount() const {
    return static_cast<int>(_threads.size());
}

float ThreadPool::secondsSince(TimePoint start) const {
    return std::chrono::duration<float>(_clock() - start).count();
}

} // namespace velamo
