#pragma once
// The remote access's part of the application record: what the user chose (persisted), the server running, who
// holds the one seat that commands, and the "Accès à distance" window's lists and form. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/channel.hpp"
#include "database/remote_store.hpp"

namespace korvane {

struct RemoteAccess;

// What an account change made off the UI thread (a password is hashed there) came to.
struct AccountJobDone {
    bool ok = false;
    std::string message;
};

struct RemoteState {
    // Persisted: "remote_enabled", "remote_port", "remote_listen", "remote_certificate", "remote_key".
    bool enabled = false;
    std::uint16_t port = 8443;
    std::string listen;      // "" the loopback and the local networks' addresses; or addresses, comma-separated
    std::string certificate; // the user's own certificate and key (PEM); empty: the self-signed one
    std::string key;
    // Without a window (--serve) the access runs whatever the setting says, and the setting is left as it was.
    bool forced = false;

    std::shared_ptr<RemoteAccess> running; // empty while off
    std::string error;                     // why it is not running, when it should
    std::string fingerprint;               // the certificate's, once started
    std::vector<std::string> addresses;    // "https://…:8443" the pages can open

    // Who commands: one remote session, the panel's operator, or nobody.
    std::uint64_t seat_session = 0;
    std::string seat_account;
    bool panel_holds_seat = false;

    // The window's lists and form ("Accès à distance" opens with show_remote).
    std::vector<RemoteAccount> accounts;
    std::vector<AuditEntry> audit;
    bool lists_stale = true; // read again at the next frame the window is drawn
    std::string form_name;
    std::string form_password;
    bool form_command = true;
    bool form_transmit = false;
    std::string form_status;
    std::optional<Receiver<AccountJobDone>> account_job;
};

} // namespace korvane
