#pragma once
// The UI thread's side of the remote access: carries out the pages' commands with the panel's own actions under
// one rule (rights, the one seat that commands, the operator at the panel first, never the transmitter), publishes
// what the pages show, and hands the capture's audio to the server. Started and stopped by the wiring.

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "remote/remote_server.hpp"

namespace korvane {

// Takes each block of the capture it is added to and passes it on to the remote access's own fan-out, which
// outlives the capture (a new capture is tapped anew).
class AudioTap final : public BlockSink {
  public:
    explicit AudioTap(std::shared_ptr<BlockFanOut> to) : to_(std::move(to)) {}
    void take(const BlockPtr &block) override { to_->publish(block); }
    void source_ended(const std::string &) override { ended_.store(true); }
    bool ended() const { return ended_.load(); }

  private:
    std::shared_ptr<BlockFanOut> to_;
    std::atomic<bool> ended_{false};
};

struct RemoteAccess {
    std::unique_ptr<RemoteServer> server;
    Receiver<RemoteRequest> requests;
    RemoteSnapshot published;
    std::uint64_t scope_lines = 0; // the history's total last published
    std::shared_ptr<BlockFanOut> audio = std::make_shared<BlockFanOut>();
    std::shared_ptr<AudioTap> tap;        // on the running capture
    const void *tapped_session = nullptr; // the audio session it was added to
};

// What the pages show, taken from the record.
RemoteSnapshot remote_snapshot(const AppState &state);
// Publishes the snapshot (when a shown value changed) and the scope's newest sweep.
void publish_remote_snapshot(AppState &state);
// One request of the server, under the panel's rule; the result to post back.
RemoteResult carry_out_remote_request(AppState &state, const RemoteRequest &request);
// Takes every waiting request of the server and posts each result.
void take_remote_requests(AppState &state);
// Keeps the remote access's tap on the capture now running.
void keep_remote_audio_tap(AppState &state);

// The window's actions. "Reprendre la main" / "Rendre la main": the panel's operator takes the seat from any page.
void set_panel_holds_seat(AppState &state, bool on);
void disconnect_remote_session(AppState &state, std::uint64_t session);
// Adds an account (its password hashed off the UI thread); the outcome comes at a later frame.
void add_remote_account_from_form(AppState &state);
void change_remote_rights(AppState &state, std::int64_t id, RemoteRights rights);
void remove_remote_account(AppState &state, std::int64_t id);
// Reads the accounts and the audit again; takes the outcome of an account change.
void refresh_remote_lists(AppState &state);
void take_account_job(AppState &state);

// The state for the window and the console, in French.
std::string remote_access_status(const AppState &state);

} // namespace korvane
