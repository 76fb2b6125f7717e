#pragma once
// The queue of commands from the UI thread to the link worker. Two lanes: the transmitter's commands
// (keying, unkeying, the stop of CW text), always taken first and in their own order, and the settings,
// taken in order. A setting queued for a sharing client replaces the pending one of the same control when
// nothing between them depends on it, so clients cannot make the work waiting for the link grow with the
// rate they send at; the panel's own settings are appended (a slider sends every value it passes) until
// the queue holds `coalesce_above`, and coalesce too from then on.
//
// Sending never blocks and never fails while the worker lives; either end can tell when the other is
// gone; the worker can wait on a wake-up descriptor (an eventfd). Carries plain data only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "comm/civ_codec.hpp"

namespace korvane {

// What a command is to the queue; declared once per command in command_traits().
enum class CommandGroup : std::uint8_t {
    Transmit,  // keying, unkeying, stopping CW text: the transmit lane
    Tuning,    // a VFO's frequency or mode, data mode, split
    VfoChange, // select, swap, equalise: what the tuning commands after it act on
    Level,     // a level of its own (gains, power, key speed): depends on nothing else
    Switch,    // preamp, attenuator, AGC, tuner, NB, NR: may follow the band or the mode on the radio
    Scope,     // the scope's settings, which depend on each other (a span needs centre mode)
    Text,      // CW text: keyed in order, after everything queued before it
    Read,      // a read the panel asks for
    Channel,   // a write or clear of one of the radio's memory channels: in order, nothing passes it
    Power,     // switching the radio off: nothing queued after it goes before it
};

struct CommandTraits {
    CommandGroup group;
    // The control the command sets (command and sub-command, e.g. 0x1401 for the AF gain); 0 for commands
    // that never replace another (VFO changes, text, reads, the transmit lane).
    std::uint32_t control = 0;
};
CommandTraits command_traits(const RadioCommand &command);

// A sharing client's request is carried out through commands marked with its ticket; the worker reports
// each ticket once its command has been answered (or given up). 0: the panel's own command.
using CommandTicket = std::uint64_t;

struct QueuedCommand {
    RadioCommand command;
    // Every request whose command this is: more than one when a client's setting replaced a pending one.
    std::vector<CommandTicket> tickets;
};

namespace detail {
struct CommandQueueState;
}

class CommandReceiver;

class CommandSender {
  public:
    CommandSender() = default;
    explicit CommandSender(std::shared_ptr<detail::CommandQueueState> state);
    CommandSender(const CommandSender &other);
    CommandSender(CommandSender &&other) noexcept;
    CommandSender &operator=(CommandSender other) noexcept;
    ~CommandSender();

    // Queues the panel's own command. False when the worker has gone: the command is discarded.
    bool send(RadioCommand command) const { return send(std::move(command), 0); }
    // Queues a command; with a ticket it is a client's and replaces a pending setting of the same control.
    bool send(RadioCommand command, CommandTicket ticket) const;

    // What the queue holds now, and the most it ever held.
    std::size_t depth() const;
    std::size_t peak_depth() const;

  private:
    void detach();
    std::shared_ptr<detail::CommandQueueState> state_;
};

class CommandReceiver {
  public:
    CommandReceiver() = default;
    explicit CommandReceiver(std::shared_ptr<detail::CommandQueueState> state);
    CommandReceiver(const CommandReceiver &) = delete;
    CommandReceiver &operator=(const CommandReceiver &) = delete;
    CommandReceiver(CommandReceiver &&other) noexcept;
    CommandReceiver &operator=(CommandReceiver &&other) noexcept;
    ~CommandReceiver();

    // The next transmit command, or nothing.
    std::optional<QueuedCommand> take_transmit();
    // The next setting, or nothing.
    std::optional<QueuedCommand> take_setting();
    // The next command of either lane, the transmit lane first.
    std::optional<QueuedCommand> try_receive();
    bool has_settings() const;
    // The CW text still queued, taken out of the queue.
    std::vector<QueuedCommand> take_text();
    // Tickets whose commands the queue dropped since the last call (text a stop of CW made void).
    std::vector<CommandTicket> take_dropped();

    // A descriptor that is readable while something was queued (or the last sender went) since the last
    // clear_wake(); created on first use, owned by the queue. -1 when the system has none left.
    int wake_fd();
    void clear_wake();
    // True when every sender is gone and nothing is left to take.
    bool finished() const;

    // What the queue holds now, and the most it ever held.
    std::size_t depth() const;
    std::size_t peak_depth() const;

  private:
    void close();
    std::shared_ptr<detail::CommandQueueState> state_;
};

// Above this many queued settings the panel's own settings coalesce as the clients' do.
inline constexpr std::size_t coalesce_above = 128;

std::pair<CommandSender, CommandReceiver> make_command_queue(std::size_t coalesce_limit = coalesce_above);

} // namespace korvane
