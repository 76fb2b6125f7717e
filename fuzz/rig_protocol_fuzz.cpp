// libFuzzer target for the sharing server's command parser: arbitrary text, cut into lines as the
// server cuts them, through answer_rig_line. Invariants are checked with abort().
//
// Input layout: the first 8 bytes fill the snapshot the answers read from; the rest is the client's text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "share/rig_protocol.hpp"

namespace {

using namespace korvane;

void check(bool condition) {
    if (!condition) std::abort();
}

RigSnapshot snapshot_from(const std::uint8_t *data) {
    constexpr OperatingMode modes[] = {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw,
                                       OperatingMode::Fm};
    RigSnapshot s;
    s.frequency = kMinFrequency + ((std::uint64_t{data[0]} << 16) | (std::uint64_t{data[1]} << 8) | data[2]) * 4;
    s.mode = modes[data[3] % 5];
    s.filter = static_cast<std::uint8_t>(data[4] % 4); // 0 is out of range on purpose
    s.is_data_mode = (data[5] & 1) != 0;
    s.vfo_b = (data[5] & 2) != 0;
    s.split_active = (data[5] & 4) != 0;
    s.transmitting = (data[5] & 8) != 0;
    s.s_meter = data[6];
    s.swr_meter = data[7];
    s.alc_meter = static_cast<std::uint8_t>(data[6] ^ data[7]);
    return s;
}

void check_answer(const RigAnswer &answer) {
    if (answer.request) {
        check(answer.text.empty());
        if (const auto *f = std::get_if<rig::SetFrequency>(&*answer.request))
            check(f->hz >= kMinFrequency && f->hz <= kMaxFrequency);
        if (const auto *m = std::get_if<rig::SetMode>(&*answer.request))
            check(!m->filter || (*m->filter >= 1 && *m->filter <= 3));
        return;
    }
    // Every answer is whole lines of printable text; only a blank line or quit answers nothing.
    if (!answer.text.empty()) check(answer.text.back() == '\n');
    for (const char c : answer.text)
        check(c == '\n' || (c >= 0x20 && c < 0x7F));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 8) return 0;
    const RigSnapshot snapshot = snapshot_from(data);
    std::string_view text(reinterpret_cast<const char *>(data + 8), size - 8);
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        check_answer(answer_rig_line(line, snapshot));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
