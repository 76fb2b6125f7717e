/*
 * Connects the remote-access server to the panel's AppState on the panel's thread. Requests from
 * web pages arrive through a channel, are checked against the account's rights and the single
 * control seat, and are carried out with the same functions the panel's buttons use; the results
 * are posted back to the server. In the other direction, publish_remote_snapshot sends the radio's
 * state and scope lines only when they changed. Account changes from the panel form hash passwords
 * on a detached thread, and take_account_job collects the outcome later.
 */
#include "remote/remote_access.hpp"

#include <algorithm>
#include <ctime>
#include <thread>
#include <utility>

#include "audio/audio_session.hpp"
#include "radio/bands.hpp"
#include "radio/operator_controls.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/reconnection.hpp"
#include "radio/tuning.hpp"
#include "remote/credentials.hpp"
#include "stations/band_labels.hpp"

namespace korvane {

namespace {

// Lets std::visit take a set of lambdas as one visitor, one lambda per command type.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

constexpr std::size_t kAuditShown = 200;

// Each result carries the request's session and page id back with it.
RemoteResult refused(const RemoteRequest &r, std::string why) { return {r.session, r.page_id, false, std::move(why)}; }
RemoteResult done(const RemoteRequest &r, std::string what = {}) {
    return {r.session, r.page_id, true, std::move(what)};
}

// Updates the panel's field and sends the matching radio command with the same value. For example
// SetAfGain with value v sets state.af_gain to v and sends cmd::SetAfGain{v}; mark_local_change is
// called before the field changes.
template <class Command, class Value> void set_level(AppState &state, Value AppState::*field, Value value) {
    mark_local_change(state);
    state.*field = value;
    send_command(state, Command{value});
}

// Connected comes first; otherwise the reconnection state's non-empty away label is used, else
// plain "DÉCONNECTÉ".
std::string link_text(const AppState &state) {
    if (state.connected) return "CONNECTÉ";
    if (const auto away = away_label(state.reconnect.away); !away.empty()) return std::string(away);
    return "DÉCONNECTÉ";
}

// What the radio does for a page once the rule allows it: the panel's own actions, as its buttons call them.
void carry_out(AppState &state, const RemoteCommand &command) {
    std::visit(
        Overloaded{
            [&](const remote::Tune &c) { set_frequency(state, static_cast<std::int64_t>(c.hz)); },
            [&](const remote::SetMode &c) { select_mode(state, c.mode); },
            [&](const remote::SetFilter &c) { select_filter(state, c.filter); },
            [&](const remote::SetDataMode &c) {
                // Data mode and the VFO are toggles on the panel, so they are pressed only when
                // the requested state differs from the current one. Repeating a request changes
                // nothing.
                if (c.on != state.is_data_mode) toggle_data_mode(state);
            },
            [&](const remote::SelectVfo &c) {
                if (c.vfo_b != (state.active_vfo != 0)) select_vfo(state, c.vfo_b);
            },
            [&](const remote::SelectBand &c) {
                // Indexes band_table directly, so c.index must already be in range here. The
                // band's tuning frequency and mode are set together.
                const Band &band = band_table[c.index];
                set_frequency_and_mode(state, band.tune_hz, band.mode);
            },
            [&](const remote::SetPreamp &c) { set_level<cmd::SetPreamp>(state, &AppState::preamp, c.level); },
            [&](const remote::SetAttenuator &c) { set_level<cmd::SetAttenuator>(state, &AppState::attenuator, c.on); },
            [&](const remote::SetAgc &c) { set_agc_speed(state, c.speed); },
            [&](const remote::SetNoiseBlanker &c) {
                set_level<cmd::SetNoiseBlanker>(state, &AppState::noise_blanker, c.on);
            },
            [&](const remote::SetNoiseReduction &c) {
                set_level<cmd::SetNoiseReduction>(state, &AppState::noise_reduction, c.on);
            },
            [&](const remote::SetAfGain &c) { set_level<cmd::SetAfGain>(state, &AppState::af_gain, c.value); },
            [&](const remote::SetRfGain &c) { set_level<cmd::SetRfGain>(state, &AppState::rf_gain, c.value); },
            [](const remote::Key &) {},
            [](const remote::TakeControl &) {},
            [](const remote::ReleaseControl &) {},
        },
        command);
}

void free_seat(AppState &state) {
    state.remote.seat_session = 0;
    state.remote.seat_account.clear();
}

// The checks run in this order: transmitting is refused to everyone, then listen-only accounts are
// refused, then a release is allowed even while the panel holds the seat, then the panel's seat,
// then another page's seat, then take, and only then the radio link. A commanding account that
// sends Tune while another session holds the seat is refused with that holder's account name.
RemoteResult command_request(AppState &state, const RemoteRequest &r) {
    auto &remote = state.remote;
    const RemoteCommand &command = *r.command;
    // Whatever the page shows or hides, the panel decides.
    if (std::holds_alternative<remote::Key>(command))
        return refused(r, "Émission à distance impossible : la page écoute et commande le récepteur seulement");
    if (!r.rights.command) return refused(r, "Votre compte n'a que le droit « écouter »");
    if (std::holds_alternative<remote::ReleaseControl>(command)) {
        // A release from a page that does not hold the seat changes nothing but is still reported
        // as done.
        if (remote.seat_session == r.session) free_seat(state);
        return done(r, "Main rendue");
    }
    if (remote.panel_holds_seat) return refused(r, "L'opérateur du panneau a la main");
    if (remote.seat_session != 0 && remote.seat_session != r.session)
        return refused(r, remote.seat_account + " a la main : attendez qu'il la rende");
    if (std::holds_alternative<remote::TakeControl>(command)) {
        remote.seat_session = r.session;
        remote.seat_account = r.account;
        return done(r, "Vous avez la main");
    }
    // TakeControl above succeeds even when the radio is absent. Real commands need the link.
    if (!state.connected) return refused(r, "Radio absente (" + link_text(state) + ")");
    // The first command of a page with nobody commanding takes the seat.
    remote.seat_session = r.session;
    remote.seat_account = r.account;
    carry_out(state, command);
    state.redraw->request();
    return done(r);
}

} // namespace

// Copies the panel's state field by field into the view sent to pages. A mark gets station and
// language text from its EiBi entry, or a memory's name, and heard is set only for EiBi marks that
// have a measure.
RemoteSnapshot remote_snapshot(const AppState &s) {
    RemoteSnapshot snapshot;
    snapshot.connected = s.connected;
    snapshot.link_text = link_text(s);
    snapshot.frequency = s.frequency;
    snapshot.frequency_a = s.frequency_a;
    snapshot.frequency_b = s.frequency_b;
    snapshot.vfo_b = s.active_vfo != 0;
    snapshot.split = s.split_active;
    snapshot.mode = s.mode;
    snapshot.filter = s.filter;
    snapshot.data_mode = s.is_data_mode;
    snapshot.preamp = s.preamp;
    snapshot.attenuator = s.attenuator;
    snapshot.agc = s.agc;
    snapshot.noise_blanker = s.noise_blanker;
    snapshot.noise_reduction = s.noise_reduction;
    snapshot.af_gain = s.af_gain;
    snapshot.rf_gain = s.rf_gain;
    snapshot.s_meter = s.s_meter;
    snapshot.po_meter = s.po_meter;
    snapshot.swr_meter = s.swr_meter;
    snapshot.alc_meter = s.alc_meter;
    snapshot.transmitting = shows_transmitting(s);
    const Passband passband = current_passband(s);
    snapshot.passband_low_hz = passband.low_hz;
    snapshot.passband_high_hz = passband.high_hz;
    snapshot.scope_refused = s.scope.stream_refused;
    for (const BandMark &mark : s.band.marks) {
        RemoteMark m;
        m.hz = mark.hz;
        m.memory = mark.memory;
        if (const EibiEntry *entry = mark_entry(s, mark)) {
            // The language is added in parentheses only when it is set. A mark that matches
            // neither an entry nor a memory keeps empty text.
            m.text = entry->station + (entry->language.empty() ? "" : " (" + entry->language + ")");
            const auto measure = mark_measure(s, mark.hz);
            m.heard = measure && measure->heard;
        } else if (const MemoryRecord *memory = mark_memory(s, mark)) {
            m.text = memory->name;
        }
        snapshot.marks.push_back(std::move(m));
    }
    snapshot.seat_session = s.remote.seat_session;
    snapshot.seat_account = s.remote.seat_account;
    snapshot.panel_holds_seat = s.remote.panel_holds_seat;
    return snapshot;
}

// Because each snapshot is compared with the last one published, calling this repeatedly sends
// nothing while nothing moves. Scope lines are tracked by the history's running total. Only the
// latest line is sent, numbered total - 1 (the first line is 0), even when several arrived since
// the last call.
void publish_remote_snapshot(AppState &state) {
    auto *access = state.remote.running.get();
    if (access == nullptr || !access->server) return;
    RemoteSnapshot now = remote_snapshot(state);
    if (now != access->published) {
        access->published = std::move(now);
        access->server->publish(access->published);
    }
    const auto &history = state.scope.history;
    if (history.total() != access->scope_lines && history.latest() != nullptr) {
        access->scope_lines = history.total();
        access->server->publish_scope_line(*history.latest(), static_cast<std::uint32_t>(history.total() - 1));
    }
}

// SessionLeft and AccountCreated are notices handled here. Only Command goes on to the rights and
// seat checks, and a Command with no payload is refused.
RemoteResult carry_out_remote_request(AppState &state, const RemoteRequest &request) {
    switch (request.event) {
    case RemoteEvent::SessionLeft:
        if (state.remote.seat_session == request.session) free_seat(state);
        return done(request);
    case RemoteEvent::AccountCreated:
        state.status_message = "Accès à distance : premier compte « " + request.account + " » créé";
        state.remote.lists_stale = true;
        return done(request);
    case RemoteEvent::Command: break;
    }
    if (!request.command) return refused(request, "Requête vide");
    return command_request(state, request);
}

void take_remote_requests(AppState &state) {
    auto *access = state.remote.running.get();
    if (access == nullptr || !access->server) return;
    bool any = false;
    // Empties the channel on each call, then asks for one redraw if anything came in.
    while (auto request = access->requests.try_receive()) {
        any = true;
        // A command the server gave up on (its page left) is never carried out.
        if (request->event == RemoteEvent::Command && request->claim && !request->claim->take()) continue;
        RemoteResult result = carry_out_remote_request(state, *request);
        // Only commands get a result posted back; the notices get none.
        if (request->event == RemoteEvent::Command) access->server->post_result(std::move(result));
    }
    if (any) state.redraw->request();
}

// Meant to be called repeatedly. It keeps the current tap while that tap has not ended and belongs
// to the same session. Otherwise it makes a new AudioTap on access->audio and adds it as a reader
// of the current session.
void keep_remote_audio_tap(AppState &state) {
    auto *access = state.remote.running.get();
    if (access == nullptr) return;
    AudioSession *session = state.audio.session.get();
    const bool capturing = session != nullptr && session->capture_started() && state.audio.capture_source.has_value();
    // A capture that started since the tap was added (or the first one) is tapped anew.
    if (!capturing) return;
    if (access->tap && !access->tap->ended() && access->tapped_session == session) return;
    access->tap = std::make_shared<AudioTap>(access->audio);
    access->tapped_session = session;
    session->add_reader(access->tap);
}

// Giving the seat to the panel also takes it from any page. Turning this off leaves the seat
// empty.
void set_panel_holds_seat(AppState &state, bool on) {
    state.remote.panel_holds_seat = on;
    if (on) free_seat(state);
    state.redraw->request();
}

// Frees the seat as well, so a disconnected page does not keep others from commanding.
void disconnect_remote_session(AppState &state, std::uint64_t session) {
    auto *access = state.remote.running.get();
    if (access == nullptr || !access->server) return;
    access->server->disconnect_session(session);
    if (state.remote.seat_session == session) free_seat(state);
}

namespace {

std::int64_t now_utc() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The change is made on a thread of its own (Argon2id takes a tenth of a second and 64 MiB); its outcome
// comes back through the channel.
template <class Work> void run_account_job(AppState &state, Work work) {
    // Storing the receiver in account_job marks a job as running; add_remote_account_from_form
    // then refuses to start a second one. The thread captures only the sender, the work and a copy
    // of the redraw handle, not state. Its redraw request brings the panel round to
    // take_account_job, which picks up the outcome.
    auto [sender, receiver] = make_channel<AccountJobDone>();
    state.remote.account_job = std::move(receiver);
    state.remote.form_status = "En cours…";
    std::thread([sender = std::move(sender), work = std::move(work), redraw = state.redraw]() mutable {
        (void)sender.send(work());
        redraw->request();
    }).detach();
}

// Marks the panel's lists for reloading and tells a running server. When the database then holds
// no accounts, a new setup code is issued; a failed count issues none.
void accounts_changed(AppState &state) {
    state.remote.lists_stale = true;
    if (auto *access = state.remote.running.get(); access != nullptr && access->server) {
        access->server->accounts_changed();
        // Every account gone: the next one is made with a new setup code.
        if (auto count = count_remote_accounts(); count && *count == 0)
            access->server->set_setup_code(new_setup_code());
    }
}

} // namespace

void add_remote_account_from_form(AppState &state) {
    auto &remote = state.remote;
    if (remote.account_job) return;
    if (auto problem = account_name_problem(remote.form_name)) {
        remote.form_status = *problem;
        return;
    }
    if (auto problem = password_problem(remote.form_password)) {
        remote.form_status = *problem;
        return;
    }
    // std::exchange empties form_password at once. The thread's copy is overwritten with zeros
    // right after hashing.
    std::string password = std::exchange(remote.form_password, {});
    run_account_job(state, [name = remote.form_name, password = std::move(password),
                            rights = RemoteRights{remote.form_command, remote.form_transmit}]() mutable {
        auto hash = hash_password(password);
        std::fill(password.begin(), password.end(), '\0');
        if (!hash) return AccountJobDone{false, "Mémoire insuffisante pour chiffrer le mot de passe"};
        auto added = add_remote_account(name, *hash, rights, now_utc());
        if (!added) {
            // A duplicate name is recognised when the database error text contains "UNIQUE".
            const bool taken = added.error().message.find("UNIQUE") != std::string::npos;
            return AccountJobDone{false, taken ? "Ce nom existe déjà" : "Base de données : " + added.error().message};
        }
        (void)add_audit_entry({0, now_utc(), name, "panneau", "compte créé", rights_text(rights)});
        return AccountJobDone{true, "Compte « " + name + " » créé"};
    });
}

void change_remote_rights(AppState &state, std::int64_t id, RemoteRights rights) {
    if (auto changed = set_remote_rights(id, rights); !changed) {
        state.remote.form_status = "Base de données : " + changed.error().message;
        return;
    }
    (void)add_audit_entry({0, now_utc(), "", "panneau", "droits changés", rights_text(rights)});
    accounts_changed(state);
}

void remove_remote_account(AppState &state, std::int64_t id) {
    if (auto removed = delete_remote_account(id); !removed) {
        state.remote.form_status = "Base de données : " + removed.error().message;
        return;
    }
    (void)add_audit_entry({0, now_utc(), "", "panneau", "compte supprimé", std::to_string(id)});
    accounts_changed(state);
}

// The stale flag is cleared before loading, so a failed load is not tried again until something
// marks the lists stale once more. A failed audit load keeps the previous entries without any
// message.
void refresh_remote_lists(AppState &state) {
    auto &remote = state.remote;
    remote.lists_stale = false;
    if (auto accounts = load_remote_accounts())
        remote.accounts = std::move(*accounts);
    else
        remote.form_status = "Base de données : " + accounts.error().message;
    if (auto audit = load_audit_entries(kAuditShown)) remote.audit = std::move(*audit);
}

// Never blocks: until the thread has sent its outcome, try_receive gives nothing and the job stays
// pending. On success the name field is cleared and the lists are refreshed; on failure the typed
// name stays so it can be corrected.
void take_account_job(AppState &state) {
    auto &remote = state.remote;
    if (!remote.account_job) return;
    auto outcome = remote.account_job->try_receive();
    if (!outcome) return;
    remote.account_job.reset();
    remote.form_status = outcome->message;
    if (outcome->ok) {
        remote.form_name.clear();
        accounts_changed(state);
    }
}

// A running access with no server is reported with remote.error. On port 8443 with 2 pages the
// text is "En service sur le port 8443 (2 connectés)"; 0 or 1 page uses the singular.
std::string remote_access_status(const AppState &state) {
    const auto &remote = state.remote;
    if (!remote.running) return remote.error.empty() ? "Accès à distance arrêté" : "Erreur : " + remote.error;
    if (!remote.running->server) return "Erreur : " + remote.error;
    const std::size_t pages = remote.running->server->sessions().size();
    return "En service sur le port " + std::to_string(remote.running->server->port()) + " (" + std::to_string(pages) +
           (pages > 1 ? " connectés)" : " connecté)");
}

} // namespace korvane
