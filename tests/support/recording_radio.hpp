#pragma once
// Connects a record to a command channel the test reads: every command the panel sends, as the frame
// the link worker would write ("FE FE 94 E0 05 ... FD").

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "comm/civ_codec.hpp"
#include "support/hex.hpp"

namespace korvane::testing {

class RecordingRadio {
  public:
    explicit RecordingRadio(AppState &state) {
        auto [sender, receiver] = make_command_queue();
        state.command_sender = std::move(sender);
        state.connected = true;
        receiver_.emplace(std::move(receiver));
    }

    // The frames sent since the last call, in the order the link would write them (the transmitter's
    // first).
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        while (auto queued = receiver_->try_receive())
            out.push_back(to_hex(encode_command(queued->command, memory_)));
        return out;
    }
    // The commands sent since the last call, in the same order.
    std::vector<RadioCommand> commands() {
        std::vector<RadioCommand> out;
        while (auto queued = receiver_->try_receive())
            out.push_back(std::move(queued->command));
        return out;
    }

    // How many commands wait to be taken; may be asked from another thread.
    std::size_t queued() const { return receiver_->depth(); }

  private:
    std::optional<CommandReceiver> receiver_;
    LinkMemory memory_;
};

// "FE FE 94 E0 " + body + " FD".
inline std::string frame(const std::string &body) { return "FE FE 94 E0 " + body + " FD"; }

} // namespace korvane::testing
