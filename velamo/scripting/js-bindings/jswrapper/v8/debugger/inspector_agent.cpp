#include "inspector_agent.h"

#include "NodeInspectorClient.h"
#include "inspector_io.h"
#include "node.h"

#include "shim/foundation/Thread.h"
#include "velamo/base/vlUTF8.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace node {
namespace inspector {

namespace {

// SIGUSR1's road to the agent: the handler may only post the semaphore, and a watcher thread turns
// each post into a start request. Process-wide, as the signal is; set up by the first start.
struct StartSignal {
    uv_sem_t semaphore;
    // Held while the watcher uses the agent, so that the agent cannot go meanwhile.
    std::mutex lock;
    Agent* agent = nullptr;
    // Script thread only.
    bool watching = false;
};

StartSignal& TheStartSignal() {
    static StartSignal signal;
    return signal;
}

// Script thread, between frames: the agent may have gone since the request was posted.
class StartIoTask final : public v8::Task {
public:
    explicit StartIoTask(velamo::WeakPtr<Agent> agent) : agent_(std::move(agent)) {}
    void Run() override {
        if (Agent* agent = agent_.get()) {
            agent->StartIoThread(false);
        }
    }

private:
    velamo::WeakPtr<Agent> agent_;
};

// Script thread, inside a running script: the agent is looked up, never carried.
void StartIoInterrupt(v8::Isolate* isolate, void*) {
    if (Agent* agent = Agent::OfRunningScript(isolate)) {
        agent->StartIoThread(false);
    }
}

// Watcher thread: every signal is blocked here, so the handler runs on another thread.
void* StartIoThreadMain(void*) {
    StartSignal& signal = TheStartSignal();
    for (;;) {
        uv_sem_wait(&signal.semaphore);
        std::lock_guard<std::mutex> lock(signal.lock);
        if (signal.agent != nullptr) {
            signal.agent->RequestIoThreadStart();
        }
    }
    return nullptr;
}

void StartIoThreadWakeup(int) { uv_sem_post(&TheStartSignal().semaphore); }

int StartDebugSignalHandler() {
    CHECK_EQ(0, uv_sem_init(&TheStartSignal().semaphore, 0));
    sigset_t sigmask;
    sigfillset(&sigmask);
    sigset_t savemask;
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &savemask));
    shim::Thread watcher;
    const bool started = watcher.start("debug signal", [] { StartIoThreadMain(nullptr); });
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &savemask, nullptr));
    if (started) {
        // It waits for wake-ups for the whole process's life and is never joined.
        watcher.detach();
    }
    const int err = watcher.error();
    if (!started) {
        std::fprintf(stderr, "node[%d]: pthread_create: %s\n", getpid(), std::strerror(err));
        std::fflush(stderr);
        return -err;
    }
    RegisterSignalHandler(SIGUSR1, StartIoThreadWakeup);
    sigemptyset(&sigmask);
    sigaddset(&sigmask, SIGUSR1);
    CHECK_EQ(0, pthread_sigmask(SIG_UNBLOCK, &sigmask, nullptr));
    return 0;
}

} // namespace

std::unique_ptr<v8_inspector::StringBuffer> Utf8ToStringView(const std::string& message) {
    std::u16string utf16;
    velamo::StringUtils::UTF8ToUTF16(message, utf16);
    const v8_inspector::StringView view(reinterpret_cast<const uint16_t*>(utf16.data()), utf16.length());
    return v8_inspector::StringBuffer::create(view);
}

Agent::Agent(Environment* env) : parent_env_(env), platform_(nullptr), stopped_(false) {
    weak_self_ = weak_factory_.getWeakPtr();
}

Agent::~Agent() {
    {
        StartSignal& signal = TheStartSignal();
        std::lock_guard<std::mutex> lock(signal.lock);
        if (signal.agent == this) {
            signal.agent = nullptr;
        }
    }
    io_.reset();
    client_.reset();
}

Agent* Agent::OfRunningScript(v8::Isolate* isolate) {
    v8::HandleScope scope(isolate);
    const v8::Local<v8::Context> context = isolate->GetCurrentContext();
    Environment* env = context.IsEmpty() ? nullptr : Environment::GetCurrent(context);
    return env != nullptr ? env->inspector_agent() : nullptr;
}

bool Agent::Start(v8::Platform* platform, const char* path, const DebugOptions& options) {
    path_ = path == nullptr ? "" : path;
    debug_options_ = options;
    client_ = std::make_unique<NodeInspectorClient>(parent_env_, platform);
    client_->contextCreated(parent_env_->context(), "Node.js Main Context");
    platform_ = platform;
    StartSignal& signal = TheStartSignal();
    {
        std::lock_guard<std::mutex> lock(signal.lock);
        signal.agent = this;
    }
    if (!signal.watching) {
        signal.watching = true;
        StartDebugSignalHandler();
    }
    if (!options.inspector_enabled()) {
        return true;
    }
    return StartIoThread(options.wait_for_connect());
}

bool Agent::StartIoThread(bool waitForConnect) {
    if (io_ != nullptr || stopped_) {
        return true;
    }
    CHECK_NE(client_, nullptr);
    {
        std::lock_guard<std::mutex> lock(io_lock_);
        io_ = std::make_unique<InspectorIo>(parent_env_, platform_, path_, debug_options_, waitForConnect);
        if (stop_requested_) {
            io_->RequestStop();
        }
    }
    if (!io_->Start()) {
        client_.reset();
        return false;
    }
    v8::Isolate* isolate = parent_env_->isolate();
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = parent_env_->context();
    v8::Local<v8::Object> process = parent_env_->process_object();
    v8::Local<v8::Value> emit;
    if (!process->Get(context, OneByteString(isolate, "emit")).ToLocal(&emit) || !emit->IsFunction()) {
        return true;
    }
    v8::Local<v8::Object> message = v8::Object::New(isolate);
    message->Set(context, OneByteString(isolate, "cmd"), OneByteString(isolate, "NODE_DEBUG_ENABLED")).Check();
    v8::Local<v8::Value> argv[] = {OneByteString(isolate, "internalMessage"), message};
    MakeCallback(isolate, process, emit.As<v8::Function>(), 2, argv, {0, 0});
    return true;
}

void Agent::Stop() {
    stopped_ = true;
    if (io_ == nullptr) {
        return;
    }
    if (client_ != nullptr) {
        io_->Stop();
    }
    // Freed outside the lock, once a stop request can no longer reach it.
    std::unique_ptr<InspectorIo> io;
    {
        std::lock_guard<std::mutex> lock(io_lock_);
        io = std::move(io_);
    }
}

void Agent::RequestStop() {
    std::lock_guard<std::mutex> lock(io_lock_);
    stop_requested_ = true;
    if (io_ != nullptr) {
        io_->RequestStop();
    }
}

void Agent::RequestIoThreadStart() {
    v8::Isolate* isolate = parent_env_->isolate();
    // Reaches a script thread that is between frames: the host pumps the platform's queue.
    platform_->GetForegroundTaskRunner(isolate)->PostTask(std::make_unique<StartIoTask>(weak_self_));
    // Reaches a script thread that is busy in a long script.
    isolate->RequestInterrupt(StartIoInterrupt, nullptr);
}

void Agent::Connect(InspectorSessionDelegate* delegate) { client_->connectFrontend(delegate); }

void Agent::Dispatch(const v8_inspector::StringView& message) {
    CHECK_NE(client_, nullptr);
    client_->dispatchMessageFromFrontend(message);
}

void Agent::Disconnect() {
    CHECK_NE(client_, nullptr);
    client_->disconnectFrontend();
}

} // namespace inspector
} // namespace node
