#pragma once
// The UI thread's side of the sharing server: starts and stops it, carries out its clients' sets with
// the panel's own actions and publishes what the panel shows for their reads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "share/rig_server.hpp"

namespace korvane {

struct RigShare {
    std::unique_ptr<RigServer> server; // empty when it could not start
    Receiver<ShareRequest> requests;
    RigSnapshot published;
    bool keyed_by_client = false; // a client's set keyed the transmitter and nothing unkeyed it since
    // The transmit VFO a client named when it switched split on (B true); forgotten once split is off.
    std::optional<bool> split_tx_vfo_b;
    bool sent_cw = false; // a client had the radio key CW text
    // Key speed reads waiting for the radio's reply: which client, and the readings taken when it asked.
    struct PendingRead {
        std::uint64_t client;
        std::uint64_t sequence;
        std::uint32_t readings;
        Clock::time_point asked;
    };
    std::vector<PendingRead> key_speed_reads;
    std::string error; // why the server is not running
};

// What the clients read, taken from the record.
RigSnapshot rig_snapshot(const AppState &state);

// The settings window's checkbox: starts or stops the server and remembers the choice.
void set_rig_server_enabled(AppState &state, bool on);
// Stops the server (joining its thread), unkeys a transmitter that one of its clients keyed and stops
// CW text one of them had keyed.
void stop_rig_server(AppState &state);
// Frame step after the radio's reports: starts the server when it is wanted and not yet tried, carries
// out every waiting set and publishes the snapshot when it changed.
void serve_rig_clients(AppState &state);
// Publishes the snapshot when a shown value changed (also at the end of each frame).
void publish_rig_snapshot(AppState &state);
// One set, through the panel's own actions; the result code for the client, or nothing for a read that
// is answered once the radio has replied (see RigShare::key_speed_reads).
std::optional<int> carry_out_rig_request(AppState &state, const RigRequest &request);

// The server's state for the settings window, in French.
std::string rig_server_status(const AppState &state);

} // namespace korvane
