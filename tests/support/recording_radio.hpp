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
        auto [sender, receiver] = make_channel<RadioCommand>();
        state.command_sender = std::move(sender);
        state.connected = true;
        receiver_.emplace(std::move(receiver));
    }

    // The frames sent since the last call, in order.
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        while (auto command = receiver_->try_receive())
            out.push_back(to_hex(encode_command(*command, memory_)));
        return out;
    }
    // The commands sent since the last call, in order.
    std::vector<RadioCommand> commands() {
        std::vector<RadioCommand> out;
        while (auto command = receiver_->try_receive())
            out.push_back(std::move(*command));
        return out;
    }

  private:
    std::optional<Receiver<RadioCommand>> receiver_;
    LinkMemory memory_;
};

// "FE FE 94 E0 " + body + " FD".
inline std::string frame(const std::string &body) { return "FE FE 94 E0 " + body + " FD"; }

} // namespace korvane::testing
