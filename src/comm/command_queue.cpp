/*
 * A thread-safe command queue between any number of CommandSender copies and one CommandReceiver,
 * sharing one CommandQueueState under a mutex. Commands go into two lanes: transmit orders (PTT
 * and CW stop) queue in strict order and are always taken first, while settings may be merged into
 * an earlier pending setting of the same control when everything queued between may go ahead of
 * it. A StopCw throws away the CW text still waiting and keeps its tickets as dropped for the
 * receiver to collect. An eventfd, created lazily by the receiver, is written on each push and
 * when the last sender goes, so the worker can poll it alongside the port.
 */
#include "comm/command_queue.hpp"

#include <algorithm>
#include <type_traits>

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvane {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Helpers pairing a group with the control key that coalesce matches on; same key means same
// control.
constexpr CommandTraits level(std::uint32_t control) { return {CommandGroup::Level, control}; }
constexpr CommandTraits tuning(std::uint32_t control) { return {CommandGroup::Tuning, control}; }
constexpr CommandTraits switched(std::uint32_t control) { return {CommandGroup::Switch, control}; }
constexpr CommandTraits scope(std::uint32_t control) { return {CommandGroup::Scope, control}; }

// An operator's control coalesces with itself only, under its own command and sub-command: a level (14 xx)
// moves past the other settings as the panel's other levels do; switches, choices, the filter width, the
// AGC time constant, the RIT offset and the 1A 05 menu items keep their order.
CommandTraits control_traits(Control control) {
    // The key is built from the control's wire bytes so it can match the fixed keys command_traits
    // gives the dedicated commands.
    const ControlWire &wire = control_wire(control);
    // Keys in the shape of the others: 0x140C for 14 0C, 0x1A050189 for 1A 05 01 89.
    std::uint32_t key = (std::uint32_t{wire.command} << 8) | wire.sub;
    // Menu items append their two item bytes: 1A 05 then 01 89 becomes 0x1A05 shifted up 16 bits,
    // ORed with 0x0189, giving 0x1A050189.
    if (wire.item) key = (key << 16) | (std::uint32_t{(*wire.item)[0]} << 8) | (*wire.item)[1];
    // Only the 14 level commands get the freely reordered Level group; everything else keeps its
    // order as a switch.
    return wire.command == 0x14 ? level(key) : switched(key);
}

// The mode and the data flag go together on the radio (the data command carries the filter of the last
// mode sent), so neither moves past the other.
constexpr std::uint32_t kModeControl = 0x06;
// The key SetDataMode gets; paired with kModeControl in can_pass.
constexpr std::uint32_t kDataModeControl = 0x1A06;

// Whether a setting queued later may take effect before `earlier` without changing what the radio ends
// with.
bool can_pass(const CommandTraits &later, const CommandTraits &earlier) {
    // Transmit, VFO changes, CW text, reads, channel writes and power act as barriers: nothing
    // queued later may move ahead of them.
    switch (earlier.group) {
    case CommandGroup::Transmit:
    case CommandGroup::VfoChange:
    case CommandGroup::Text:
    case CommandGroup::Read:
    case CommandGroup::Channel:
    case CommandGroup::Power: return false;
    default: break;
    }
    // Levels commute with any non-barrier setting, in either direction.
    if (later.group == CommandGroup::Level || earlier.group == CommandGroup::Level) return true;
    if (later.group == CommandGroup::Tuning && earlier.group == CommandGroup::Tuning) {
        // Two tuning settings commute unless one is the mode and the other the data flag, in
        // either order.
        const auto pair = [](std::uint32_t a, std::uint32_t b) { return a == kModeControl && b == kDataModeControl; };
        return !pair(later.control, earlier.control) && !pair(earlier.control, later.control);
    }
    // Switches and scope settings stay in order among themselves and against tuning.
    return false;
}

} // namespace

// Sorts each command into its group and gives it a control key; the keys follow the command and
// sub-command bytes (0x1401 for 14 01, 0x2501 for 25 01), and 1A 05 items append the item number.
CommandTraits command_traits(const RadioCommand &command) {
    return std::visit(Overloaded{
                          [](const cmd::SetPtt &) { return CommandTraits{CommandGroup::Transmit}; },
                          [](const cmd::StopCw &) { return CommandTraits{CommandGroup::Transmit}; },
                          [](const cmd::SetFrequency &) { return tuning(0x05); },
                          [](const cmd::SetMode &) { return tuning(kModeControl); },
                          [](const cmd::SetDataMode &) { return tuning(kDataModeControl); },
                          [](const cmd::SetSplit &) { return tuning(0x0F); },
                          [](const cmd::SetUnselectedFrequency &) { return tuning(0x2501); },
                          [](const cmd::SetUnselectedMode &) { return tuning(0x2601); },
                          [](const cmd::SelectVfo &) { return CommandTraits{CommandGroup::VfoChange}; },
                          [](const cmd::SwapVfo &) { return CommandTraits{CommandGroup::VfoChange}; },
                          [](const cmd::EqualizeVfo &) { return CommandTraits{CommandGroup::VfoChange}; },
                          [](const cmd::SetAfGain &) { return level(0x1401); },
                          [](const cmd::SetRfGain &) { return level(0x1402); },
                          [](const cmd::SetSquelch &) { return level(0x1403); },
                          [](const cmd::SetNoiseReductionLevel &) { return level(0x1406); },
                          [](const cmd::SetRfPower &) { return level(0x140A); },
                          [](const cmd::SetMicGain &) { return level(0x140B); },
                          [](const cmd::SetCompLevel &) { return level(0x140E); },
                          [](const cmd::SetNoiseBlankerLevel &) { return level(0x1412); },
                          [](const cmd::SetMonitorLevel &) { return level(0x1415); },
                          [](const cmd::SetUsbRxLevel &) { return level(0x1A050060); },
                          [](const cmd::SetUsbTxLevel &) { return level(0x1A050065); },
                          [](const cmd::SetAttenuator &) { return switched(0x11); },
                          [](const cmd::SetPreamp &) { return switched(0x1602); },
                          [](const cmd::SetAgc &) { return switched(0x1612); },
                          [](const cmd::SetNoiseBlanker &) { return switched(0x1622); },
                          [](const cmd::SetNoiseReduction &) { return switched(0x1640); },
                          [](const cmd::SetTuner &) { return switched(0x1C01); },
                          [](const cmd::SetScopeOn &) { return scope(0x2710); },
                          [](const cmd::SetScopeOutput &) { return scope(0x2711); },
                          [](const cmd::SetScopeMode &) { return scope(0x2714); },
                          [](const cmd::SetScopeSpan &) { return scope(0x2715); },
                          [](const cmd::SetScopeHold &) { return scope(0x2717); },
                          [](const cmd::SetScopeRef &) { return scope(0x2719); },
                          [](const cmd::SetScopeSpeed &) { return scope(0x271A); },
                          [](const cmd::SendCw &) { return CommandTraits{CommandGroup::Text}; },
                          [](const cmd::SetControl &c) { return control_traits(c.control); },
                          [](const cmd::ReadControl &) { return CommandTraits{CommandGroup::Read}; },
                          [](const cmd::PowerOff &) { return CommandTraits{CommandGroup::Power}; },
                          [](const cmd::ReadChannel &) { return CommandTraits{CommandGroup::Read}; },
                          [](const cmd::ReadBandRegister &) { return CommandTraits{CommandGroup::Read}; },
                          [](const cmd::WriteChannel &) { return CommandTraits{CommandGroup::Channel}; },
                          [](const cmd::ClearChannel &) { return CommandTraits{CommandGroup::Channel}; },
                      },
                      command);
}

namespace detail {

// Everything the sender and receiver sides share; every member below is read or written only with
// the mutex held.
struct CommandQueueState {
    explicit CommandQueueState(std::size_t limit) : coalesce_limit(limit) {}
    CommandQueueState(const CommandQueueState &) = delete;
    CommandQueueState &operator=(const CommandQueueState &) = delete;
    ~CommandQueueState() {
        // The eventfd belongs to the state, so it lives as long as the last holder of either end.
        if (wake_fd >= 0) ::close(wake_fd);
    }
    // Called with the mutex held.
    void wake() const {
        // Before the receiver has asked for an eventfd, pushes just queue.
        if (wake_fd < 0) return;
        const std::uint64_t one = 1;
        (void)::write(wake_fd, &one, sizeof one); // a full counter is still readable: nothing is lost
    }
    // Transmit and settings entries together; dropped tickets are not counted.
    std::size_t depth() const { return transmit.size() + settings.size(); }

    // The traits are stored with the command so coalesce and take_text need not recompute them.
    struct Setting {
        QueuedCommand queued;
        CommandTraits traits;
    };

    // Ticket 0 means nobody waits for this command, so no ticket is recorded. The return is always
    // true; send alone returns false.
    bool push(RadioCommand command, CommandTicket ticket) {
        const CommandTraits traits = command_traits(command);
        if (traits.group == CommandGroup::Transmit) {
            // A stop voids every CW text still queued, before the stop itself is queued.
            if (std::holds_alternative<cmd::StopCw>(command)) drop_text();
            // Transmit orders never coalesce: each one is written.
            transmit.push_back(QueuedCommand{std::move(command), {}});
            if (ticket != 0) transmit.back().tickets.push_back(ticket);
        } else if (!coalesce(command, traits, ticket)) {
            settings.push_back(Setting{QueuedCommand{std::move(command), {}}, traits});
            if (ticket != 0) settings.back().queued.tickets.push_back(ticket);
        }
        // peak records the largest depth seen since the queue was made.
        peak = std::max(peak, depth());
        wake();
        return true;
    }

    // A setting takes the place of the last pending one of its control, when everything queued after that
    // one may go before it.
    bool coalesce(RadioCommand &command, const CommandTraits &traits, CommandTicket ticket) {
        // Commands without a control key never merge. Untracked commands merge only once the
        // settings lane holds coalesce_limit entries; ticketed ones always try, so waiting clients
        // get one answer for several changes.
        if (traits.control == 0 || (ticket == 0 && settings.size() < coalesce_limit)) return false;
        // Walks back from the newest entry; the first entry of the same control is replaced, and
        // the walk stops at the first entry the new command may not pass.
        for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
            if (it->traits.control == traits.control) {
                it->queued.command = std::move(command);
                // The replaced entry keeps its earlier tickets, so every waiter gets the outcome
                // of the command actually written.
                if (ticket != 0) it->queued.tickets.push_back(ticket);
                return true;
            }
            if (!can_pass(traits, it->traits)) return false;
        }
        return false;
    }

    // Removes every queued CW text piece, in queue order, leaving the other settings where they
    // were.
    std::vector<QueuedCommand> take_text() {
        std::vector<QueuedCommand> text;
        std::erase_if(settings, [&](Setting &s) {
            if (s.traits.group != CommandGroup::Text) return false;
            text.push_back(std::move(s.queued));
            return true;
        });
        return text;
    }

    // The tickets of voided text go to dropped until the receiver calls take_dropped.
    void drop_text() {
        for (auto &piece : take_text())
            dropped.insert(dropped.end(), piece.tickets.begin(), piece.tickets.end());
    }

    std::mutex mutex;
    std::deque<QueuedCommand> transmit;
    std::deque<Setting> settings;
    // Tickets of text a StopCw voided, reported as Dropped.
    std::vector<CommandTicket> dropped;
    // Below this many settings, untracked settings are not merged.
    const std::size_t coalesce_limit;
    std::size_t peak = 0;
    // Live CommandSender objects holding this state; at zero no more commands can come.
    int senders = 0;
    // Cleared by the receiver's close; after that send refuses every command.
    bool receiver_alive = true;
    // -1 until the receiver's wake_fd creates the eventfd, or while creating it fails.
    int wake_fd = -1;
};

} // namespace detail

// Each sender with a state counts once; a null state counts for nothing and refuses sends.
CommandSender::CommandSender(std::shared_ptr<detail::CommandQueueState> state) : state_(std::move(state)) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

// A copy is a new sender, so it goes through the counting constructor.
CommandSender::CommandSender(const CommandSender &other) : CommandSender(other.state_) {}

// A move hands over the count: the source's state becomes null and its destructor does nothing.
CommandSender::CommandSender(CommandSender &&other) noexcept : state_(std::move(other.state_)) {}

// Taking the argument by value covers copy and move; after the swap, the argument's destructor
// detaches the state this sender held before.
CommandSender &CommandSender::operator=(CommandSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
}

CommandSender::~CommandSender() { detach(); }

void CommandSender::detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // Without this wake, a worker blocked on the eventfd would not learn that the queue has ended.
    if (--state_->senders == 0) state_->wake(); // a waiting worker sees the queue end at once
}

bool CommandSender::send(RadioCommand command, CommandTicket ticket) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    // Once the receiver has closed, commands are refused rather than left in a queue nobody reads.
    if (!state_->receiver_alive) return false;
    return state_->push(std::move(command), ticket);
}

std::size_t CommandSender::depth() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->depth();
}

std::size_t CommandSender::peak_depth() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::CommandQueueState> state) : state_(std::move(state)) {}

CommandReceiver::CommandReceiver(CommandReceiver &&other) noexcept : state_(std::move(other.state_)) {}

// The state this receiver held is closed first, so its senders stop queueing.
CommandReceiver &CommandReceiver::operator=(CommandReceiver &&other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

CommandReceiver::~CommandReceiver() { close(); }

// Pending commands are discarded without outcomes; dropped tickets stay.
void CommandReceiver::close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->transmit.clear();
    state_->settings.clear();
}

std::optional<QueuedCommand> CommandReceiver::take_transmit() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->transmit.empty()) return std::nullopt;
    QueuedCommand taken = std::move(state_->transmit.front());
    state_->transmit.pop_front();
    return taken;
}

std::optional<QueuedCommand> CommandReceiver::take_setting() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->settings.empty()) return std::nullopt;
    QueuedCommand taken = std::move(state_->settings.front().queued);
    state_->settings.pop_front();
    return taken;
}

// Transmit orders always go ahead of every pending setting.
std::optional<QueuedCommand> CommandReceiver::try_receive() {
    if (auto transmit = take_transmit()) return transmit;
    return take_setting();
}

bool CommandReceiver::has_settings() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->settings.empty();
}

// Lets the worker remove the queued CW text itself; unlike drop_text, the tickets are not recorded
// as dropped.
std::vector<QueuedCommand> CommandReceiver::take_text() {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    return state_->take_text();
}

std::vector<CommandTicket> CommandReceiver::take_dropped() {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    // Hands over the dropped tickets and leaves the list empty, so each is reported once.
    return std::exchange(state_->dropped, {});
}

int CommandReceiver::wake_fd() {
    if (!state_) return -1;
    std::lock_guard lock(state_->mutex);
    // The eventfd is created once, non-blocking so clear_wake never stalls on a zero counter.
    if (state_->wake_fd < 0) {
        state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Pushes and the last sender leaving before this point did not signal, so pending work or
        // an ended queue is signalled now to make the first poll return.
        if (state_->depth() > 0 || state_->senders == 0) state_->wake();
    }
    return state_->wake_fd;
}

void CommandReceiver::clear_wake() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (state_->wake_fd < 0) return;
    std::uint64_t count = 0;
    (void)::read(state_->wake_fd, &count, sizeof count);
}

bool CommandReceiver::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    // Finished means no sender is left and both lanes are empty; a receiver without a state is
    // always finished.
    return state_->senders == 0 && state_->depth() == 0;
}

std::size_t CommandReceiver::depth() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->depth();
}

std::size_t CommandReceiver::peak_depth() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

// Both ends share one state; the sender made here is the first counted sender.
std::pair<CommandSender, CommandReceiver> make_command_queue(std::size_t coalesce_limit) {
    auto state = std::make_shared<detail::CommandQueueState>(coalesce_limit);
    return {CommandSender(state), CommandReceiver(state)};
}

} // namespace korvane
