#include "shim/websocket/WebSocketLink.h"

#include "shim/foundation/PostedWorkBudget.h"

#include <iterator>

namespace shim {

namespace {

// Travels with a posted delivery: dropped unrun (a VM restart, the program's end), it drops what
// waits in the inbox too, so that the messages are counted out and a later notification posts a
// delivery of its own. It holds the link weakly: the link holds the main queue, which may hold
// this, and a link nobody holds any more has nobody to tell.
class PostedDelivery {
public:
    explicit PostedDelivery(std::weak_ptr<WebSocketLink> link) : _link(std::move(link)) {}
    ~PostedDelivery() {
        if (_ran) {
            return;
        }
        if (std::shared_ptr<WebSocketLink> link = _link.lock()) {
            link->dropUndelivered();
        }
    }
    PostedDelivery(const PostedDelivery&) = delete;
    PostedDelivery& operator=(const PostedDelivery&) = delete;

    void run() {
        _ran = true;
        if (std::shared_ptr<WebSocketLink> link = _link.lock()) {
            link->deliver();
        }
    }

private:
    std::weak_ptr<WebSocketLink> _link;
    bool _ran = false;
};

} // namespace

void WebSocketLink::notify(Notification call) {
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        inbox.push_back(std::move(call));
        if (deliveryPosted) {
            return;
        }
        deliveryPosted = true;
    }
    postDelivery();
}

void WebSocketLink::postDelivery() {
    auto delivery = std::make_shared<PostedDelivery>(weak_from_this());
    mainQueue([delivery] { delivery->run(); });
}

void WebSocketLink::deliver() {
    PostedWorkBudget budget;
    std::deque<Notification> batch;
    for (;;) {
        if (batch.empty()) {
            // One lock per batch; what came while the last one ran comes in this turn too.
            std::lock_guard<std::mutex> lock(inboxMutex);
            if (inbox.empty()) {
                deliveryPosted = false;
                return;
            }
            batch.swap(inbox);
        }
        if (!budget.allowsAnother()) {
            break;
        }
        Notification call = std::move(batch.front());
        batch.pop_front();
        if (auto alive = delegate.lock()) {
            call(*alive);
        }
        // Released before the next one runs: a delivered message lets reading go on.
        call = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        // What the budget left goes back in front of what came meanwhile, for a later turn.
        inbox.insert(inbox.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
    postDelivery();
}

void WebSocketLink::dropUndelivered() {
    std::deque<Notification> dropped;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        dropped.swap(inbox);
        deliveryPosted = false;
    }
}

} // namespace shim
