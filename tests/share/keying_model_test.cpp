// The keying rules checked by property: random interleavings of the operator's space bar and TX button,
// sharing clients keying, letting go, sending CW, leaving and falling silent, the radio's own PTT, the radio
// answering late, twice, never or with FA, polls answered across a key, and the ways out (disconnect, a
// vanished port, a silent radio, power off). After every step: the radio is keyed with no holder only
// through its own PTT; nobody who has gone still holds; once nobody holds, an unkey is the last transmit
// command on the wire; a refused key leaves no hold; the panel never shows the radio keyed by its own PTT
// on a stale answer.
//
// The panel's side is the real one (the record, the transmitter's actions, the sharing server's rules, the
// report pass, the command queue); the link is a model of the worker: it writes what is queued, the
// transmit lane first, and on its way out unkeys first and drops the keys still queued, as the worker does
// (the worker itself is tested for that over a pseudo-terminal).

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "app/app_state.hpp"
#include "radio/connection.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/power.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "share/sharing.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

enum class Kind : std::uint8_t {
    SpacePress,
    SpaceRelease,
    TxButton,
    TxLock,
    ClientKey,
    ClientUnkey,
    ClientCw,
    ClientStopCw,
    ClientLeaves,
    ClientSilent,
    RadioPtt,    // the microphone's PTT on the radio itself, pressed or let go
    Poll,        // a poll of the transmit state, its answer delivered as `delivery` says
    DeliverLate, // the oldest answer held back arrives now
    Disconnect,
    PortLost,
    RadioSilent,
    PowerOff,
    Reconnect,
};
constexpr int kKinds = static_cast<int>(Kind::Reconnect) + 1;

// How the radio answers a key, and how a poll's answer travels.
enum class Fate : std::uint8_t { Now, Late, Twice, Never, Refused };
constexpr int kFates = static_cast<int>(Fate::Refused) + 1;

struct Action {
    Kind kind;
    int client; // 1..3
    Fate fate;
};

std::ostream &operator<<(std::ostream &out, const Action &a) {
    static const char *const kinds[] = {"SpacePress",  "SpaceRelease", "TxButton",     "TxLock",       "ClientKey",
                                        "ClientUnkey", "ClientCw",     "ClientStopCw", "ClientLeaves", "ClientSilent",
                                        "RadioPtt",    "Poll",         "DeliverLate",  "Disconnect",   "PortLost",
                                        "RadioSilent", "PowerOff",     "Reconnect"};
    static const char *const fates[] = {"now", "late", "twice", "never", "refused"};
    return out << kinds[static_cast<int>(a.kind)] << "(" << a.client << ", " << fates[static_cast<int>(a.fate)] << ")";
}

// The radio as the wire sees it.
struct ModelRadio {
    bool keyed_by_civ = false;
    bool own_ptt = false;
    bool on_air() const { return keyed_by_civ || own_ptt; }
};

// An answer to a poll on its way back.
struct PollAnswer {
    bool on;
    bool own_ptt;
    std::uint32_t after_order;
};

class KeyingModel {
  public:
    KeyingModel() {
        state_.mode = state_.mode_a = OperatingMode::Cw; // clients may send CW
        state_.reconnect.enabled = false;
        state_.last_local_change = Clock::now() - std::chrono::seconds(10);
        connect();
    }

    // Carries out one action, then lets the link write what the panel queued.
    void run(const Action &a) {
        switch (a.kind) {
        case Kind::SpacePress: space_bar_step(state_, SpaceBar{{KeyEdge::Press}, true}, false, true); break;
        case Kind::SpaceRelease: space_bar_step(state_, SpaceBar{{KeyEdge::Release}, false}, false, true); break;
        case Kind::TxButton: ptt_toggle(state_); break;
        case Kind::TxLock: state_.tx_lock = !state_.tx_lock; break;
        case Kind::ClientKey: client_request(a.client, rig::SetPtt{true}, a.fate); break;
        case Kind::ClientUnkey: client_request(a.client, rig::SetPtt{false}, a.fate); break;
        case Kind::ClientCw: client_request(a.client, rig::SendMorse{"CQ TEST"}, a.fate); break;
        case Kind::ClientStopCw: client_request(a.client, rig::StopMorse{}, a.fate); break;
        case Kind::ClientLeaves:
            if (gone_.contains(a.client)) break;
            gone_.insert(a.client);
            rig_client_left(state_, id_of(a.client));
            break;
        case Kind::ClientSilent: release_transmitter(state_, client_holder(id_of(a.client))); break;
        case Kind::RadioPtt: radio_.own_ptt = !radio_.own_ptt; break;
        case Kind::Poll: poll(a.fate); break;
        case Kind::DeliverLate:
            if (!late_.empty()) {
                deliver(late_.front());
                late_.pop_front();
            }
            break;
        case Kind::Disconnect: disconnect_radio(state_); break;
        case Kind::PortLost: link_lost(state_, "Liaison série perdue : Input/output error"); break;
        case Kind::RadioSilent:
            if (!state_.connected) break;
            // The worker unkeys a radio that fell silent, then probes it.
            write_ptt(false, std::nullopt);
            wait_for_radio(state_, RadioAway::Silent);
            probing_ = true;
            break;
        case Kind::PowerOff:
            if (!power_off(state_)) break;
            write_queued();
            probing_ = true;
            break;
        case Kind::Reconnect:
            if (!state_.connected) connect();
            break;
        }
        write_queued();
        // The report pass of the next frame.
        apply_reports(state_);
        write_queued();
    }

    // The first invariant broken after a step, in words; nothing when all hold.
    std::optional<std::string> violation() const {
        if (radio_.keyed_by_civ && !state_.transmitter.commanded()) return "the radio is keyed and nobody holds it";
        for (const int c : gone_) {
            if (state_.transmitter.held_by(client_holder(id_of(c)))) return "a client that left still holds";
            if (state_.transmitter.cw_may_be_sending(client_holder(id_of(c)), Clock::now()))
                return "a client that left may still be keying CW";
        }
        if (!state_.transmitter.commanded() && last_ptt_ && *last_ptt_)
            return "nobody holds, and the last word to the radio keyed it";
        for (const int c : refused_)
            if (state_.transmitter.held_by(client_holder(id_of(c)))) return "a refused key left a hold";
        if (on_air(state_) == OnAir::Radio && !last_counted_own_ptt_)
            return "\"TX (radio)\" shown on an answer taken while the radio's own PTT was not pressed";
        return std::nullopt;
    }

  private:
    // Client n's connection; a client that came back after leaving is a new connection.
    std::uint64_t id_of(int client) const { return static_cast<std::uint64_t>(client); }

    void connect() {
        auto [sender, receiver] = make_command_queue();
        auto [reports, report_receiver] = make_channel<RadioReport>();
        state_.command_sender = std::move(sender);
        state_.report_receiver = std::move(report_receiver);
        commands_.emplace(std::move(receiver));
        reports_.emplace(std::move(reports));
        state_.connected = true;
        state_.reconnect.away = RadioAway::Not;
        // What a connect does for the transmitter: nobody holds it, and the first word unkeys.
        send_command(state_, cmd::SetPtt{false, state_.transmitter.restart()});
        late_.clear();
        gone_.clear();
        refused_.clear();
        probing_ = false;
        state_.space_keyed = false;
    }

    void client_request(int client, const RigRequest &request, Fate fate) {
        if (gone_.contains(client)) return;
        state_.command_ticket = ++state_.last_ticket;
        const int code = carry_out_rig_request(state_, request, id_of(client));
        state_.command_ticket = 0;
        if (code != rig_code::ok) return;
        if (const auto *ptt = std::get_if<rig::SetPtt>(&request); ptt != nullptr && ptt->on) {
            refused_.erase(client);
            // The link writes it and the radio answers as the fate says.
            key_fate_[state_.last_ticket] = {client, fate};
        }
    }

    // The link's part: the transmit lane first, then the settings, each written to the radio.
    void write_queued() {
        if (!commands_) return;
        const bool ending = !state_.command_sender; // the panel let the link go: the worker's way out
        if (ending) write_ptt(false, std::nullopt);
        while (auto queued = commands_->try_receive()) {
            if (probing_ && !ending) continue;
            if (const auto *ptt = std::get_if<cmd::SetPtt>(&queued->command)) {
                if (ending && ptt->transmit) continue; // a key still queued on the way out is dropped
                write_ptt(ptt->transmit, ptt->order, queued->tickets);
            }
        }
        if (ending) {
            commands_.reset();
            reports_.reset();
        }
    }

    void write_ptt(bool transmit, std::optional<std::uint32_t> order, const std::vector<std::uint64_t> &tickets = {}) {
        if (order) last_order_written_ = *order;
        Fate fate = Fate::Now;
        int client = 0;
        for (const std::uint64_t ticket : tickets) {
            if (const auto it = key_fate_.find(ticket); it != key_fate_.end()) {
                client = it->second.first;
                fate = it->second.second;
                key_fate_.erase(it);
            }
        }
        const bool refused = transmit && fate == Fate::Refused;
        last_ptt_ = transmit;
        if (!refused) radio_.keyed_by_civ = transmit;
        if (client == 0) return;
        // What the link reports of a client's key.
        const auto outcome = refused               ? report::CommandOutcome::Refused
                             : fate == Fate::Never ? report::CommandOutcome::Lost
                                                   : report::CommandOutcome::Taken;
        if (refused) refused_.insert(client);
        rig_key_outcome(state_, id_of(client), outcome);
    }

    void poll(Fate fate) {
        if (!reports_) return;
        const PollAnswer answer{radio_.on_air(), radio_.own_ptt, last_order_written_};
        switch (fate) {
        case Fate::Now: deliver(answer); break;
        case Fate::Late: late_.push_back(answer); break;
        case Fate::Twice:
            deliver(answer);
            late_.push_back(answer);
            break;
        case Fate::Never:
        case Fate::Refused: break;
        }
    }

    void deliver(const PollAnswer &answer) {
        if (!reports_) return;
        if (answer.after_order == state_.transmitter.last_order()) last_counted_own_ptt_ = answer.own_ptt;
        (void)reports_->send(report::Transmitting{answer.on, answer.after_order, Clock::now()});
    }

    TempWorkDir dir_;
    AppState state_;
    std::optional<CommandReceiver> commands_;
    std::optional<Sender<RadioReport>> reports_;
    ModelRadio radio_;
    std::uint32_t last_order_written_ = 0;
    std::optional<bool> last_ptt_;
    std::deque<PollAnswer> late_;
    std::set<int> gone_;
    std::set<int> refused_;
    std::map<std::uint64_t, std::pair<int, Fate>> key_fate_;
    bool last_counted_own_ptt_ = false;
    // The worker keeps the port of a silent or switched-off radio and takes no command.
    bool probing_ = false;
};

rc::Gen<Action> action() {
    return rc::gen::construct<Action>(rc::gen::cast<Kind>(rc::gen::inRange(0, kKinds)), rc::gen::inRange(1, 4),
                                      rc::gen::cast<Fate>(rc::gen::inRange(0, kFates)));
}

// The step at which an invariant broke, and which; nothing when all held throughout.
std::optional<std::string> first_violation(const std::vector<Action> &actions) {
    KeyingModel model;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        model.run(actions[i]);
        if (auto broken = model.violation()) return "after step " + std::to_string(i + 1) + ": " + *broken;
    }
    return std::nullopt;
}

RC_GTEST_PROP(KeyingModel, NoHolderNoKeyAndEveryEndUnkeys, ()) {
    const auto actions = *rc::gen::container<std::vector<Action>>(action());
    const auto broken = first_violation(actions);
    RC_LOG() << broken.value_or("");
    RC_ASSERT(!broken);
}

// The ways a review found to leave the radio keyed or cut another's transmission, as sequences.
TEST(KeyingModel, KnownWaysToLeaveTheRadioKeyed) {
    const Action key1{Kind::ClientKey, 1, Fate::Now}, key2{Kind::ClientKey, 2, Fate::Now};
    const struct {
        const char *name;
        std::vector<Action> actions;
    } cases[] = {
        {"a poll answered across a key, then the panel closes",
         {{Kind::Poll, 1, Fate::Late}, key1, {Kind::DeliverLate, 1, Fate::Now}, {Kind::Disconnect, 1, Fate::Now}}},
        {"a key whose FB is lost, then its client leaves",
         {{Kind::ClientKey, 1, Fate::Never}, {Kind::ClientLeaves, 1, Fate::Now}}},
        {"a refused key, then another client keys and leaves",
         {{Kind::ClientKey, 1, Fate::Refused}, key2, {Kind::ClientLeaves, 2, Fate::Now}}},
        {"one client lets go while another keys",
         {key1, key2, {Kind::ClientUnkey, 2, Fate::Now}, {Kind::ClientLeaves, 1, Fate::Now}}},
        {"keyed, released and keyed again across a stale answer, then gone",
         {key1,
          {Kind::Poll, 1, Fate::Late},
          {Kind::ClientUnkey, 1, Fate::Now},
          {Kind::DeliverLate, 1, Fate::Now},
          key1,
          {Kind::ClientLeaves, 1, Fate::Now}}},
        {"the space bar across a stale answer",
         {{Kind::Poll, 1, Fate::Late},
          {Kind::SpacePress, 1, Fate::Now},
          {Kind::DeliverLate, 1, Fate::Now},
          {Kind::SpaceRelease, 1, Fate::Now}}},
        {"a silent radio while keyed", {key1, {Kind::RadioSilent, 1, Fate::Now}, {Kind::Reconnect, 1, Fate::Now}}},
        {"switched off while keyed", {{Kind::SpacePress, 1, Fate::Now}, {Kind::PowerOff, 1, Fate::Now}}},
        {"the port gone while keyed", {key1, {Kind::PortLost, 1, Fate::Now}}},
        {"the radio's own PTT, then a client lets go of nothing",
         {{Kind::RadioPtt, 1, Fate::Now}, {Kind::Poll, 1, Fate::Now}, {Kind::ClientUnkey, 2, Fate::Now}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto broken = first_violation(c.actions);
        EXPECT_FALSE(broken) << *broken;
    }
}

} // namespace
} // namespace korvane::testing
