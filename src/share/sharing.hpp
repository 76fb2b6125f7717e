#pragma once
// The UI thread's side of the sharing server: starts and stops it, carries out its clients' sets with
// the panel's own actions, answers each once the radio has taken what it sent, and publishes what the
// panel shows for their reads.

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "share/rig_server.hpp"

namespace korvane {

struct RigShare {
    std::unique_ptr<RigServer> server; // empty when it could not start
    Receiver<ShareRequest> requests;
    RigSnapshot published;
    // Requests whose commands the link has not yet answered: each is answered once all of them are.
    struct Waiting {
        CommandTicket ticket;
        std::uint64_t client;
        std::uint64_t sequence;
        std::size_t commands_left;
        int code;             // the first failure among the commands answered so far, or ok
        bool reads_key_speed; // the result carries the keyer's speed read back from the radio
        std::uint64_t link;   // the link the commands were queued on
        bool keys = false;    // a client's key: its hold ends if the radio refuses it
        // set_mem: the channel read, to be put on the VFO once the read is answered; 0 once done (or for none).
        std::uint8_t recalls_channel = 0;
    };
    std::vector<Waiting> waiting;
    std::string error; // why the server is not running
};

// What the clients read, taken from the record.
RigSnapshot rig_snapshot(const AppState &state);

// The settings window's checkbox: starts or stops the server and remembers the choice. `tuning` gives the
// server's limits (tests shorten them); its port is the state's.
void set_rig_server_enabled(AppState &state, bool on, const RigServerOptions &tuning = {});
// Stops the server (joining its thread); the clients' holds end (the radio is unkeyed when nobody else
// holds it) and CW text one of them may still be keying is stopped.
void stop_rig_server(AppState &state);
// Frame step after the radio's reports: starts the server when it is wanted and not yet tried, carries
// out every waiting request, answers those the radio has taken, and publishes the snapshot when it changed.
void serve_rig_clients(AppState &state);
// Publishes the snapshot when a shown value changed (also at the end of each frame).
void publish_rig_snapshot(AppState &state);
// One request of a client, through the panel's own actions; the result code. The commands it queues carry
// state.command_ticket.
int carry_out_rig_request(AppState &state, const RigRequest &request, std::uint64_t client = 0);

// What the link said of a client's key: a key refused or never written ends the client's hold; one that
// went unanswered may have keyed the radio and keeps it.
void rig_key_outcome(AppState &state, std::uint64_t client, report::CommandOutcome outcome);
// A client left (or fell silent while keying, for the hold): its hold ends, and CW text it may still be
// keying is stopped.
void rig_client_left(AppState &state, std::uint64_t client);

// The server's state for the settings window, in French.
std::string rig_server_status(const AppState &state);

} // namespace korvane
