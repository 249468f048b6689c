#include "inspector_agent.h"

#include "NodeInspectorClient.h"
#include "inspector_io.h"
#include "node.h"

#include "velamo/base/vlUTF8.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace node {
namespace inspector {

namespace {

// Process-wide start-IO wake-up, set up by the first start; later starts only register their agent.
uv_async_t start_io_thread_async;
uv_sem_t start_io_thread_semaphore;
std::atomic<Agent*> registered_agent{nullptr};
bool start_io_set_up = false;

class StartIoTask final : public v8::Task {
public:
    explicit StartIoTask(Agent* agent) : agent_(agent) {}
    void Run() override { agent_->StartIoThread(false); }

private:
    Agent* agent_;
};

void StartIoInterrupt(v8::Isolate*, void* agent) { static_cast<Agent*>(agent)->StartIoThread(false); }

void StartIoThreadAsyncCallback(uv_async_t* handle) {
    auto* agent = static_cast<Agent*>(handle->data);
    if (agent != nullptr) {
        agent->StartIoThread(false);
    }
}

// Watcher thread: every signal is blocked here, so the handler runs on another thread.
void* StartIoThreadMain(void*) {
    for (;;) {
        uv_sem_wait(&start_io_thread_semaphore);
        Agent* agent = registered_agent.load();
        if (agent != nullptr) {
            agent->RequestIoThreadStart();
        }
    }
    return nullptr;
}

void StartIoThreadWakeup(int) { uv_sem_post(&start_io_thread_semaphore); }

int StartDebugSignalHandler() {
    CHECK_EQ(0, uv_sem_init(&start_io_thread_semaphore, 0));
    pthread_attr_t attr;
    CHECK_EQ(0, pthread_attr_init(&attr));
    CHECK_EQ(0, pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN > 16384 ? PTHREAD_STACK_MIN : 16384));
    CHECK_EQ(0, pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED));
    sigset_t sigmask;
    sigfillset(&sigmask);
    sigset_t savemask;
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &savemask));
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, StartIoThreadMain, nullptr);
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &savemask, nullptr));
    CHECK_EQ(0, pthread_attr_destroy(&attr));
    if (err != 0) {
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

Agent::Agent(Environment* env) : parent_env_(env), platform_(nullptr), stopped_(false) {}

Agent::~Agent() {
    Agent* self = this;
    if (registered_agent.compare_exchange_strong(self, nullptr)) {
        start_io_thread_async.data = nullptr;
    }
    io_.reset();
    client_.reset();
}

bool Agent::Start(v8::Platform* platform, const char* path, const DebugOptions& options) {
    path_ = path == nullptr ? "" : path;
    debug_options_ = options;
    client_ = std::make_unique<NodeInspectorClient>(parent_env_, platform);
    client_->contextCreated(parent_env_->context(), "Node.js Main Context");
    platform_ = platform;
    const bool firstStart = !start_io_set_up;
    if (firstStart) {
        CHECK_EQ(0, uv_async_init(uv_default_loop(), &start_io_thread_async, StartIoThreadAsyncCallback));
        uv_unref(reinterpret_cast<uv_handle_t*>(&start_io_thread_async));
        start_io_set_up = true;
    }
    start_io_thread_async.data = this;
    registered_agent.store(this);
    if (firstStart) {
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
    uv_async_send(&start_io_thread_async);
    v8::Isolate* isolate = parent_env_->isolate();
    platform_->GetForegroundTaskRunner(isolate)->PostTask(std::make_unique<StartIoTask>(this));
    isolate->RequestInterrupt(StartIoInterrupt, this);
    uv_async_send(&start_io_thread_async);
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
