/*
 * Implements the test client declared in soup_client.hpp. The constructor, destructor, request,
 * open_socket and wait_for push the client's own main context as thread default, so the session,
 * messages and WebSocket attach their sources there and only this client's loops drive them.
 * request sends synchronously; open_socket and wait_for spin the context until their callback or
 * condition comes. A server certificate passes only through accept_if_known, which compares
 * fingerprint_of it with the fingerprint given at construction. Incoming text frames pile up in
 * received_, and scanned_ marks how far wait_for has looked.
 */
#include "soup_client.hpp"

#include <cstdio>

namespace korvane::testing {

// Hashes the certificate's DER bytes with SHA-256 and writes the 32 digest bytes as uppercase hex
// pairs joined by colons, so a digest starting 0xAB, 0x12 reads "AB:12:…"; a certificate with no
// DER gives an empty string.
std::string fingerprint_of(GTlsCertificate *certificate) {
    GByteArray *der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (der == nullptr) return {};
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, der->data, der->len);
    guint8 digest[32];
    gsize size = sizeof digest;
    g_checksum_get_digest(checksum, digest, &size);
    g_checksum_free(checksum);
    g_byte_array_unref(der);
    std::string text;
    for (gsize i = 0; i < size; ++i) {
        char hex[4];
        // The last byte gets no trailing colon; hex holds two digits, a colon and the terminator.
        std::snprintf(hex, sizeof hex, i + 1 < size ? "%02X:" : "%02X", digest[i]);
        text += hex;
    }
    return text;
}

namespace {

// Returning TRUE accepts a certificate libsoup would otherwise reject; the expected text is
// fingerprint_, passed as user data, so it must outlive every message connected to it.
gboolean accept_if_known(SoupMessage *, GTlsCertificate *certificate, GTlsCertificateFlags, gpointer expected) {
    return fingerprint_of(certificate) == *static_cast<const std::string *>(expected);
}

} // namespace

SoupClient::SoupClient(std::string fingerprint) : fingerprint_(std::move(fingerprint)) {
    context_ = g_main_context_new();
    // The session is made while the private context is thread default, so its sources belong to
    // that context.
    g_main_context_push_thread_default(context_);
    session_ = soup_session_new();
    g_main_context_pop_thread_default(context_);
}

SoupClient::~SoupClient() {
    g_main_context_push_thread_default(context_);
    if (socket_ != nullptr) {
        // Handlers go first, so closing the socket cannot call on_closed on a client being
        // destroyed; 1000 is the WebSocket normal-closure code.
        g_signal_handlers_disconnect_by_data(socket_, this);
        if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(socket_, 1000, nullptr);
        g_object_unref(socket_);
    }
    g_object_unref(session_);
    // Runs whatever is pending so the close and the unrefs finish before the context is released.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

HttpAnswer SoupClient::request(const std::string &method, const std::string &url, const std::string &json_body,
                               const std::string &origin, const std::string &cookie) {
    g_main_context_push_thread_default(context_);
    SoupMessage *msg = soup_message_new(method.c_str(), url.c_str());
    HttpAnswer answer;
    // With an unparsable URL the answer keeps status 0 and an empty body.
    if (msg == nullptr) {
        g_main_context_pop_thread_default(context_);
        return answer;
    }
    g_signal_connect(msg, "accept-certificate", G_CALLBACK(accept_if_known), &fingerprint_);
    SoupMessageHeaders *headers = soup_message_get_request_headers(msg);
    if (!origin.empty()) soup_message_headers_replace(headers, "Origin", origin.c_str());
    if (!cookie.empty()) soup_message_headers_replace(headers, "Cookie", cookie.c_str());
    if (!json_body.empty()) {
        GBytes *body = g_bytes_new(json_body.data(), json_body.size());
        soup_message_set_request_body_from_bytes(msg, "application/json", body);
        g_bytes_unref(body);
    }
    GError *error = nullptr;
    GBytes *body = soup_session_send_and_read(session_, msg, nullptr, &error);
    answer.status = soup_message_get_status(msg);
    if (body != nullptr) {
        gsize size = 0;
        const auto *data = static_cast<const char *>(g_bytes_get_data(body, &size));
        answer.body.assign(data, size);
        g_bytes_unref(body);
    }
    // On failure the body becomes the error's message, so a test's output shows why the request
    // failed.
    if (error != nullptr) {
        answer.body = error->message;
        g_error_free(error);
    }
    SoupMessageHeaders *response = soup_message_get_response_headers(msg);
    if (const char *set = soup_message_headers_get_one(response, "Set-Cookie")) {
        std::string value = set;
        // Keeps only name=value: "sid=abc; Path=/" gives "sid=abc", ready to send back as the
        // cookie argument.
        answer.set_cookie = value.substr(0, value.find(';'));
    }
    if (const char *location = soup_message_headers_get_one(response, "Location")) answer.location = location;
    g_object_unref(msg);
    g_main_context_pop_thread_default(context_);
    return answer;
}

unsigned SoupClient::open_socket(const std::string &url, const std::string &origin, const std::string &cookie) {
    g_main_context_push_thread_default(context_);
    SoupMessage *msg = soup_message_new("GET", url.c_str());
    g_signal_connect(msg, "accept-certificate", G_CALLBACK(accept_if_known), &fingerprint_);
    if (!cookie.empty()) soup_message_headers_replace(soup_message_get_request_headers(msg), "Cookie", cookie.c_str());
    // Wait lives in this frame; the loop below spins until the callback sets done, so the
    // callback's pointer never outlives it.
    struct Wait {
        bool done = false;
        SoupWebsocketConnection *socket = nullptr;
    } wait;
    soup_session_websocket_connect_async(
        session_, msg, origin.empty() ? nullptr : origin.c_str(), nullptr, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject *source, GAsyncResult *result, gpointer data) {
            auto *w = static_cast<Wait *>(data);
            w->socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
            w->done = true;
        },
        &wait);
    // There is no limit here: it returns only once the handshake completes or fails.
    while (!wait.done)
        g_main_context_iteration(context_, TRUE);
    const unsigned status = soup_message_get_status(msg);
    g_object_unref(msg);
    if (wait.socket != nullptr) {
        socket_ = wait.socket;
        g_signal_connect(socket_, "message", G_CALLBACK(on_message), this);
        g_signal_connect(socket_, "closed", G_CALLBACK(on_closed), this);
    }
    g_main_context_pop_thread_default(context_);
    // 101 on success, otherwise the message's status, such as 403 for a refused handshake, or 0
    // when no response came.
    return socket_ != nullptr ? 101 : status;
}

void SoupClient::send(const std::string &text) {
    // Text sent while no socket is open is dropped without notice.
    if (socket_ != nullptr && soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_text(socket_, text.c_str());
}

// Binary frames are only counted; text frames are copied into received_ in arrival order.
void SoupClient::on_message(SoupWebsocketConnection *, gint type, GBytes *message, gpointer self) {
    auto *client = static_cast<SoupClient *>(self);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) {
        ++client->binary_frames_;
        return;
    }
    gsize size = 0;
    const auto *data = static_cast<const char *>(g_bytes_get_data(message, &size));
    client->received_.emplace_back(data, size);
}

void SoupClient::on_closed(SoupWebsocketConnection *socket, gpointer self) {
    auto *client = static_cast<SoupClient *>(self);
    client->closed_ = true;
    client->close_code_ = soup_websocket_connection_get_close_code(socket);
}

std::optional<std::string> SoupClient::wait_for(const std::function<bool(const std::string &)> &match,
                                                std::chrono::milliseconds limit, const std::function<void()> &between) {
    g_main_context_push_thread_default(context_);
    const auto until = std::chrono::steady_clock::now() + limit;
    std::optional<std::string> found;
    // A tick bounds each blocking turn, so `between` runs and the limit is kept.
    GSource *tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    while (!found && std::chrono::steady_clock::now() < until) {
        // scanned_ persists across calls, so each message is offered to a match once; the matched
        // one is stepped past, and the others stay in received_.
        for (; scanned_ < received_.size(); ++scanned_)
            if (match(received_[scanned_])) {
                found = received_[scanned_++];
                break;
            }
        // A closed socket or a stop request ends the wait early with nothing found.
        if (found || closed_ || stop_waiting_) break;
        g_main_context_iteration(context_, TRUE);
        if (between) between();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_main_context_pop_thread_default(context_);
    // Cleared so a request from this wait cannot cut short the next one.
    stop_waiting_ = false;
    return found;
}

// Checks once first so no loop runs when it already holds; otherwise the match never succeeds, so
// wait_for runs to the limit while between re-checks the condition each turn and, when it holds,
// sets stop_waiting_ to end the loop.
bool SoupClient::run_until(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    bool held = condition();
    if (held) return true;
    (void)wait_for([&](const std::string &) { return false; }, limit,
                   [&] {
                       held = condition();
                       stop_waiting_ = held;
                   });
    return held;
}

} // namespace korvane::testing
