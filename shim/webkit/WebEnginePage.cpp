#include "shim/webkit/WebEnginePage.h"


#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace shim {

namespace {

// The platform's code for a load the page or the user cancelled.
constexpr long kCancelledCode = -999;

// Reloads after accepting a certificate from the bundled CA, per page: each host needs one.
constexpr int kTrustRetries = 4;

template <typename T> struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

std::string derToPem(const std::string& der) {
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(der.data()), der.size());
    std::string body(base64);
    g_free(base64);
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (size_t at = 0; at < body.size(); at += 64) {
        pem += body.substr(at, 64) + "\n";
    }
    return pem + "-----END CERTIFICATE-----\n";
}

// The context of pages that trust `caCertificate` besides the system's CAs. A certificate let
// through for a host holds for every page of its context, so each CA set gets a context of its
// own and pages that trust the system's alone keep the default one, where nothing is let
// through. Kept for the engine's life; a bundle names few CAs.
WebKitWebContext* contextFor(const std::string& caCertificate) {
    if (caCertificate.empty()) {
        return webkit_web_context_get_default();
    }
    static auto* contexts = new std::map<std::string, GObjectPtr<WebKitWebContext>>();
    GObjectPtr<WebKitWebContext>& context = (*contexts)[caCertificate];
    if (context == nullptr) {
        context.reset(webkit_web_context_new_ephemeral());
    }
    return context.get();
}

bool isHeaderToken(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (unsigned char c : name) {
        if (c <= 32 || c >= 127 || std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos) {
            return false;
        }
    }
    return true;
}

bool isHeaderValue(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Cuts the page's X window to `parts` with the X shape extension (for drawing and the pointer
// alike); no parts restores its whole rectangle. Straight to the server: the toolkit's own shape
// call also clips its drawing of the window, which then loses its top row.
void applyShape(GdkWindow* window, const std::vector<std::array<int, 4>>& parts) {
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    if (parts.empty()) {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rectangles;
    for (const auto& part : parts) {
        rectangles.push_back({static_cast<short>(part[0]), static_cast<short>(part[1]),
                              static_cast<unsigned short>(part[2]), static_cast<unsigned short>(part[3])});
    }
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()),
                            ShapeSet, YXBanded);
}

} // namespace

using Callbacks = WebEnginePage::Callbacks;
using Error = WebEnginePage::Error;
using ScriptResult = WebEnginePage::ScriptResult;

// The page over WebKitGTK.
struct Impl {
    Callbacks callbacks;
    unsigned long hostWindow = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<GTlsCertificate> trustedCa;
    int trustRetries = 0;
    // The pending request time-out (0: none), and whether it stopped the load.
    guint timeoutSource = 0;
    bool timedOut = false;
    // A requested load the engine has not started yet. Stopping it then drops it without a word,
    // so a time-out that comes first stops it once it starts.
    bool awaitingStart = false;
    // The engine ends a failed load with "finished" too: that one is no success.
    bool loadFailed = false;
    // Where the page was last put in the host window (x, y, width, height; all 0: hidden), and
    // the parts of it that show (none listed: all).
    std::array<int, 4> placed{};
    std::vector<std::array<int, 4>> shape;
    // Each pending script evaluation holds one; a page gone before the answer drops it.
    std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);

    ~Impl();
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Impl* self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, Impl* self);
    static gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                Impl* self);
    bool trustThroughBundledCa(const std::string& uri, GTlsCertificate* certificate);
    void startTimeout(double seconds);
    void cancelTimeout();
    static gboolean onTimeout(Impl* self);
};

Impl::~Impl() {
    cancelTimeout();
    if (view != nullptr) {
        g_signal_handlers_disconnect_by_data(view, this);
        webkit_web_view_stop_loading(view);
    }
    if (window != nullptr) {
        gtk_widget_destroy(window);
    }
}

gboolean Impl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                             Impl* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    // A page opening a window of its own: like a web view with no one to open windows, it does not.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The decision object outlives a page the callback destroys.
    g_object_ref(decision);
    bool allowed = !self->callbacks.decide || self->callbacks.decide(url);
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
        // A requested load refused here never starts: its time-out has nothing left to stop.
        if (self->awaitingStart && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            self->cancelTimeout();
            self->awaitingStart = false;
        }
    }
    g_object_unref(decision);
    return TRUE;
}

void Impl::startTimeout(double seconds) {
    cancelTimeout();
    timedOut = false;
    awaitingStart = true;
    if (seconds > 0) {
        const double ms = std::min(seconds * 1000, static_cast<double>(G_MAXUINT));
        timeoutSource = g_timeout_add(static_cast<guint>(ms), G_SOURCE_FUNC(onTimeout), this);
    }
}

void Impl::cancelTimeout() {
    if (timeoutSource != 0) {
        g_source_remove(timeoutSource);
        timeoutSource = 0;
    }
}

gboolean Impl::onTimeout(Impl* self) {
    self->timeoutSource = 0;
    self->timedOut = true;
    // The engine ends the stopped load as failed, which reports the time-out.
    if (!self->awaitingStart) {
        webkit_web_view_stop_loading(self->view);
    }
    return G_SOURCE_REMOVE;
}

void Impl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self) {
    const gchar* uri = webkit_web_view_get_uri(view);
    std::string url = uri != nullptr ? uri : "";
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        self->loadFailed = false;
        self->awaitingStart = false;
        if (self->timedOut) {
            webkit_web_view_stop_loading(view);
        }
        if (self->callbacks.started) {
            self->callbacks.started(url);
        }
        break;
    case WEBKIT_LOAD_COMMITTED:
        // The page answered: the request's time-out no longer applies.
        self->cancelTimeout();
        if (self->callbacks.committed) {
            self->callbacks.committed(url);
        }
        break;
    case WEBKIT_LOAD_FINISHED:
        if (self->loadFailed) {
            break;
        }
        self->trustRetries = 0;
        if (self->callbacks.finished) {
            self->callbacks.finished(url);
        }
        break;
    case WEBKIT_LOAD_REDIRECTED: break;
    }
}

gboolean Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, Impl* self) {
    Error failure;
    failure.description = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    failure.code = error != nullptr ? error->code : 0;
    if (error != nullptr && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        failure.code = kCancelledCode;
    }
    bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    self->cancelTimeout();
    if (self->timedOut) {
        self->timedOut = false;
        failure = Error{WebEnginePage::kTimedOutCode, "The request timed out."};
        provisional = true;
    }
    self->loadFailed = true;
    if (self->callbacks.failed) {
        self->callbacks.failed(uri != nullptr ? uri : "", failure, provisional);
    }
    // Handled: the engine shows no error page of its own.
    return TRUE;
}

gboolean Impl::onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                          GTlsCertificateFlags errors, Impl* self) {
    // Only a chain the system does not know may be rescued by the bundled CA; any other fault stays.
    self->loadFailed = true;
    if (errors == G_TLS_CERTIFICATE_UNKNOWN_CA && self->trustThroughBundledCa(uri, certificate)) {
        return TRUE;
    }
    if (self->callbacks.failed) {
        self->callbacks.failed(uri, Error{-1202, "The certificate for this server is invalid."}, true);
    }
    return TRUE;
}

bool Impl::trustThroughBundledCa(const std::string& uri, GTlsCertificate* certificate) {
    if (trustedCa == nullptr || trustRetries >= kTrustRetries) {
        return false;
    }
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr || g_uri_get_host(parsed) == nullptr) {
        if (parsed != nullptr) {
            g_uri_unref(parsed);
        }
        return false;
    }
    std::string host = g_uri_get_host(parsed);
    int port = g_uri_get_port(parsed);
    g_uri_unref(parsed);
    // Peer and host are checked as for any CA: the chain must end at the bundled one and name the host.
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), port > 0 ? port : 443));
    if (g_tls_certificate_verify(certificate, identity.get(), trustedCa.get()) != 0) {
        return false;
    }
    ++trustRetries;
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    webkit_web_view_load_uri(view, uri.c_str());
    return true;
}

class GtkWebEnginePage : public WebEnginePage {
public:
    explicit GtkWebEnginePage(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

    void load(const std::string& url, const std::map<std::string, std::string>& headers, double timeoutSeconds) override;
    void reload() override { webkit_web_view_reload(_impl->view); }
    void stop() override {
        // Stopped by the caller: a pending time-out has nothing left to end.
        _impl->cancelTimeout();
        _impl->awaitingStart = false;
        webkit_web_view_stop_loading(_impl->view);
    }
    void evaluateJavaScript(const std::string& script, ScriptResult done) override;
    void setCustomUserAgent(const std::string& userAgent) override;
    void place(const Rect& pixels, const std::vector<Rect>& shape) override;

private:
    std::unique_ptr<Impl> _impl;
};

std::unique_ptr<Impl> makePage(const Rect& frame, Callbacks callbacks, const std::string& caCertificate,
                               unsigned long hostWindow) {
    auto impl = std::make_unique<Impl>();
    impl->callbacks = std::move(callbacks);
    impl->hostWindow = hostWindow;
    if (!caCertificate.empty()) {
        std::string pem = derToPem(caCertificate);
        impl->trustedCa.reset(g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), nullptr));
    }
    impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(contextFor(caCertificate)));
    bool onScreen = hostWindow != 0;
    impl->window = onScreen ? gtk_window_new(GTK_WINDOW_POPUP) : gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    int width = std::max(1, static_cast<int>(std::lround(frame.size.width)));
    int height = std::max(1, static_cast<int>(std::lround(frame.size.height)));
    gtk_window_set_default_size(GTK_WINDOW(impl->window), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(impl->view), width, height);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), impl.get());
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), impl.get());
    g_signal_connect(impl->view, "load-failed", G_CALLBACK(Impl::onLoadFailed), impl.get());
    g_signal_connect(impl->view, "load-failed-with-tls-errors", G_CALLBACK(Impl::onTlsErrors), impl.get());
    if (onScreen) {
        gtk_widget_realize(impl->window);
        GdkDisplay* display = gtk_widget_get_display(impl->window);
        GdkWindow* host = gdk_x11_window_foreign_new_for_display(display, hostWindow);
        if (host != nullptr) {
            gdk_window_reparent(gtk_widget_get_window(impl->window), host, 0, 0);
            g_object_unref(host);
        }
    } else {
        gtk_widget_show_all(impl->window);
    }
    return impl;
}

void GtkWebEnginePage::load(const std::string& url, const std::map<std::string, std::string>& headers,
                            double timeoutSeconds) {
    GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(url.c_str()));
    SoupMessageHeaders* fields = webkit_uri_request_get_http_headers(request.get());
    for (const auto& [name, value] : headers) {
        // Header text from the caller never splits the request head.
        if (fields != nullptr && isHeaderToken(name) && isHeaderValue(value)) {
            soup_message_headers_replace(fields, name.c_str(), value.c_str());
        }
    }
    webkit_web_view_load_request(_impl->view, request.get());
    _impl->startTimeout(timeoutSeconds);
}

void GtkWebEnginePage::evaluateJavaScript(const std::string& script, ScriptResult done) {
    struct Pending {
        std::weak_ptr<Impl*> page;
        ScriptResult done;
    };
    auto* pending = new Pending{_impl->alive, std::move(done)};
    auto finish = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<std::string> text;
        if (value != nullptr) {
            gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
            if (raw != nullptr) {
                text = raw;
                g_free(raw);
            }
            g_object_unref(value);
        }
        g_clear_error(&error);
        if (!pending->page.expired() && pending->done) {
            pending->done(std::move(text));
        }
    };
    webkit_web_view_evaluate_javascript(_impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finish, pending);
}

void GtkWebEnginePage::setCustomUserAgent(const std::string& userAgent) {
    // The engine refuses an agent that is not a valid header of its grammar, and a backslash is
    // outside it: it goes out as a space, which keeps every word of the agent apart.
    std::string sent = userAgent;
    std::replace(sent.begin(), sent.end(), '\\', ' ');
    webkit_settings_set_user_agent(webkit_web_view_get_settings(_impl->view), sent.c_str());
}

void GtkWebEnginePage::place(const Rect& pixels, const std::vector<Rect>& shape) {
    if (_impl->hostWindow == 0) {
        return;
    }
    int width = std::max(0, static_cast<int>(std::lround(pixels.size.width)));
    int height = std::max(0, static_cast<int>(std::lround(pixels.size.height)));
    std::array<int, 4> place{static_cast<int>(std::lround(pixels.origin.x)), static_cast<int>(std::lround(pixels.origin.y)),
                             width, height};
    if (width == 0 || height == 0) {
        place = {};
    }
    std::vector<std::array<int, 4>> cut;
    for (const Rect& part : shape) {
        cut.push_back({static_cast<int>(std::lround(part.origin.x)), static_cast<int>(std::lround(part.origin.y)),
                       static_cast<int>(std::lround(part.size.width)),
                       static_cast<int>(std::lround(part.size.height))});
    }
    if (place == _impl->placed && cut == _impl->shape) {
        return;
    }
    _impl->placed = place;
    if (width == 0 || height == 0) {
        gtk_widget_hide(_impl->window);
        return;
    }
    gtk_widget_set_size_request(GTK_WIDGET(_impl->view), width, height);
    gtk_widget_show_all(_impl->window);
    GdkWindow* window = gtk_widget_get_window(_impl->window);
    gdk_window_move_resize(window, place[0], place[1], width, height);
    if (cut != _impl->shape) {
        _impl->shape = cut;
        applyShape(window, cut);
    }
}

} // namespace shim

extern "C" {

bool velamo_webengine_start(const char* display) {
    std::string option = std::string("--display=") + display;
    char name[] = "velamo-mobile";
    char* arguments[] = {name, option.data(), nullptr};
    char** argv = arguments;
    int argc = display[0] == '\0' ? 1 : 2;
    return gtk_init_check(&argc, &argv);
}

void velamo_webengine_pump(int limit) {
    for (int i = 0; i < limit && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

shim::WebEnginePage* velamo_webengine_create_page(const shim::Rect* frame, shim::WebEnginePage::Callbacks* callbacks,
                                                  const std::string* caCertificate, unsigned long hostWindow) {
    return new shim::GtkWebEnginePage(shim::makePage(*frame, std::move(*callbacks), *caCertificate, hostWindow));
}
}
