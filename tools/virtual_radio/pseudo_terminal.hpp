#pragma once
// A pseudo-terminal pair in raw mode: the program holding the master end plays the device, and any
// serial program can open the slave path as if it were a port.

#include <string>

#include <tl/expected.hpp>

namespace korvane::tools {

class PseudoTerminal {
  public:
    static tl::expected<PseudoTerminal, std::string> open();

    PseudoTerminal(PseudoTerminal &&other) noexcept;
    PseudoTerminal &operator=(PseudoTerminal &&other) noexcept;
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal();

    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }
    // The end kept open here: its settings are the line's, as the program on the slave set them.
    int slave_keeper() const { return slave_keeper_; }
    bool is_open() const { return master_ >= 0; }
    // Closes both ends held here: whoever has the slave open sees the line hang up.
    void close();

  private:
    PseudoTerminal() = default;
    int master_ = -1;
    // Held so the line stays up between two users of the slave, as a radio stays on between sessions.
    int slave_keeper_ = -1;
    std::string slave_path_;
};

} // namespace korvane::tools
