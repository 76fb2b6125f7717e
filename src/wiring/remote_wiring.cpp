/*
 * Decides where the remote-access server listens, finds its web files and certificate, and starts
 * or stops it from the frame step. serve_remote_clients compares the wish (state.remote.enabled or
 * forced) with the running server and calls start_remote_access or stop_remote_access. A failed
 * start records its reason in state.remote.error, and that non-empty error stops the frame step
 * from retrying every frame. set_remote_access_enabled clears the error so the next request tries
 * again. While the server runs, the step passes on the pages' requests, keeps the audio tap and
 * publishes a fresh snapshot.
 */
#include "wiring/remote_wiring.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include "remote/credentials.hpp"
#include "remote/remote_access.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;

// RFC 1918, the carrier-grade NAT range Tailscale uses, IPv6 unique local addresses.
bool private_address(const sockaddr *address) {
    // ntohl puts the address in host order, so each right shift keeps only the leading prefix
    // bits, which are then compared with a range's prefix. The loopback range is accepted here as
    // well.
    if (address->sa_family == AF_INET) {
        const auto a = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
        return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 22) == (0x6440 >> 6) ||
               (a >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        // Only the first byte is tested, masked so that both values of its lowest bit count as one
        // prefix.
        const auto *bytes = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr;
        return (bytes[0] & 0xFE) == 0xFC;
    }
    return false;
}

std::string text_of(const sockaddr *address) {
    // Starts out empty, so an address inet_ntop cannot format gives "" instead of stray bytes.
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

std::string host_name() {
    char name[256] = "";
    // Passing one byte less than the zeroed buffer keeps a terminating null even when the name is
    // truncated. Any failure falls back to a fixed name.
    if (::gethostname(name, sizeof name - 1) != 0) return "korvane";
    return name;
}

// Records the reason in three places: state.remote.error blocks automatic retries, the status line
// shows it in the window, and stderr shows it when running without a window.
void refuse_start(AppState &state, const std::string &why) {
    state.remote.error = why;
    state.status_message = "Accès à distance : " + why;
    std::fprintf(stderr, "Accès à distance : %s\n", why.c_str());
}

} // namespace

std::vector<std::string> default_listen_addresses() {
    // The loopback is always listed first, so a failed interface enumeration still leaves one
    // address to listen on.
    std::vector<std::string> addresses{"127.0.0.1"};
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        if (!private_address(a->ifa_addr)) continue;
        const std::string text = text_of(a->ifa_addr);
        // An address seen on several interfaces is added only once.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::vector<std::string> listen_addresses(const std::string &setting, std::string &problem) {
    if (setting.empty()) return default_listen_addresses();
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // Using <= lets a setting that ends with a comma visit the empty word after it. The break on
    // npos is what ends the loop.
    while (start <= setting.size()) {
        const auto comma = setting.find(',', start);
        std::string word = setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only spaces are trimmed, so a tab makes the word fail to parse.
        while (!word.empty() && word.front() == ' ')
            word.erase(0, 1);
        while (!word.empty() && word.back() == ' ')
            word.pop_back();
        // inet_pton is used only to check the word; the 16 bytes it writes are not used, and the
        // text is kept as written.
        unsigned char bytes[16];
        if (!word.empty()) {
            if (::inet_pton(AF_INET, word.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, word.c_str(), bytes) == 1)
                addresses.push_back(word);
            else
                problem += (problem.empty() ? "" : ", ") + ("adresse invalide « " + word + " »");
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return addresses;
}

std::optional<fs::path> find_web_dir() {
    std::error_code error;
    // /proc/self/exe gives the running binary's path. Two parent_path calls go from bin/korvane up
    // to the install prefix, e.g. /usr/bin/korvane leads to /usr/share/korvane/web.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = program.parent_path().parent_path() / "share" / "korvane" / "web";
        if (fs::exists(installed / "index.html", error)) return installed;
    }
#ifdef KORVANE_SOURCE_WEB_DIR
    // A build-time source path is the fallback, used only when it was defined and it also contains
    // index.html.
    if (fs::exists(fs::path(KORVANE_SOURCE_WEB_DIR) / "index.html", error)) return fs::path(KORVANE_SOURCE_WEB_DIR);
#endif
    return std::nullopt;
}

std::vector<std::string> page_addresses(const std::vector<std::string> &addresses, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port) + "/";
    std::vector<std::string> pages;
    bool other_than_loopback = false;
    for (const std::string &a : addresses)
        other_than_loopback = other_than_loopback || (a != "127.0.0.1" && a != "::1");
    if (other_than_loopback) pages.push_back("https://" + host_name() + ".local" + suffix);
    for (const std::string &a : addresses) {
        // Loopback pages are left out whenever some other address exists, because they are useless
        // to a visitor on another machine. A loopback-only list keeps them.
        if (other_than_loopback && (a == "127.0.0.1" || a == "::1")) continue;
        // An IPv6 literal is put in brackets so the port's colon can be told apart from the
        // address's colons.
        pages.push_back("https://" + (a.find(':') != std::string::npos ? "[" + a + "]" : a) + suffix);
    }
    return pages;
}

void start_remote_access(AppState &state) {
    auto &remote = state.remote;
    if (remote.running) return;
    remote.error.clear();
    std::string problem;
    // Every check that can fail runs before anything is created, so a refusal leaves
    // remote.running empty and nothing to stop.
    const auto addresses = listen_addresses(remote.listen, problem);
    if (!problem.empty()) return refuse_start(state, problem);
    if (addresses.empty()) return refuse_start(state, "aucune adresse où écouter");
    const auto web = find_web_dir();
    if (!web) return refuse_start(state, "fichiers de la page introuvables (share/korvane/web)");

    RemoteServerOptions options;
    options.addresses = addresses;
    options.port = remote.port;
    options.web_dir = *web;
    // If either path is empty, a self-signed certificate is made (or reused) in the working
    // directory for this host name and these addresses. Otherwise the user's certificate and key
    // are loaded.
    auto certificate = remote.certificate.empty() || remote.key.empty()
                           ? ensure_self_signed_certificate(fs::current_path(), host_name(), addresses)
                           : use_certificate(remote.certificate, remote.key);
    if (!certificate) return refuse_start(state, certificate.error());
    options.certificate = std::move(*certificate);

    auto access = std::make_shared<RemoteAccess>();
    options.audio_source = access->audio;
    // Sessions past their limits are forgotten; the ones still valid survive a restart of the panel.
    (void)prune_remote_sessions(static_cast<std::int64_t>(std::time(nullptr)), options.session_max_age.count(),
                                options.session_idle.count());
    std::optional<std::string> setup_code;
    // A setup code is made only when the count succeeds and is zero. A failed count gives no code.
    if (auto count = count_remote_accounts(); count && *count == 0) setup_code = new_setup_code();
    // The server gets the sending end and the receiving end stays in access, so the pages'
    // commands are carried out on this thread by take_remote_requests.
    auto [sender, receiver] = make_channel<RemoteRequest>();
    access->requests = std::move(receiver);
    access->published = remote_snapshot(state);
    auto server = RemoteServer::start(options, access->published, std::move(sender), state.redraw, setup_code);
    if (!server) return refuse_start(state, server.error());
    access->server = std::move(*server);
    remote.fingerprint = options.certificate.fingerprint;
    // Uses the port the started server reports rather than the requested one.
    remote.addresses = page_addresses(addresses, access->server->port());
    // Assigned last, so remote.running is set only once the server has actually started.
    remote.running = std::move(access);
    remote.lists_stale = true;
}

void stop_remote_access(AppState &state) {
    auto &remote = state.remote;
    if (!remote.running) return;
    // Taking the pointer out clears remote.running first.
    auto access = std::move(remote.running);
    access->server.reset(); // joins the server's thread: no page can command after this
    // The tap stays on the capture until it ends, passing blocks to a fan-out nobody reads any more.
    access->audio->end({});
    // Frees the seat held by whichever page had it.
    remote.seat_session = 0;
    remote.seat_account.clear();
    remote.addresses.clear();
}

void serve_remote_clients(AppState &state) {
    auto &remote = state.remote;
    const bool wanted = remote.enabled || remote.forced;
    // Automatic starts stop after a failure. Only set_remote_access_enabled, by clearing the
    // error, allows another attempt.
    if (wanted && !remote.running && remote.error.empty()) start_remote_access(state);
    if (!wanted && remote.running) stop_remote_access(state);
    // Runs before the running check, so account jobs are collected even while the server is
    // stopped.
    take_account_job(state);
    if (!remote.running) return;
    take_remote_requests(state);
    keep_remote_audio_tap(state);
    publish_remote_snapshot(state);
}

void set_remote_access_enabled(AppState &state, bool on) {
    state.remote.enabled = on;
    state.remote.error.clear(); // the user asks again
    if (on)
        start_remote_access(state);
    else
        stop_remote_access(state);
}

} // namespace korvane
