// libFuzzer target for the sharing server's command parser: arbitrary text, cut into lines as the
// server cuts them, through answer_rig_line. Invariants are checked with abort().
//
// Input layout: the first 8 bytes fill the snapshot the answers read from; the rest is the client's text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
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
    s.controls[control_index(Control::BreakIn)] = static_cast<std::int16_t>((data[5] >> 4) % 3);
    return s;
}

// Written apart from the parser's rule: "GET /x HTTP/1.1" as a browser writes it.
bool browser_request_line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || first == last || first < 3) return false;
    for (std::size_t i = 0; i < first; ++i)
        if (line[i] < 'A' || line[i] > 'Z') return false;
    const auto target = line.substr(first + 1, last - first - 1);
    // Browsers percent-encode everything else in a target.
    const bool plain_target =
        !target.empty() && std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    return plain_target && line.substr(last + 1) == "HTTP/1.1";
}

bool browser_header_line(std::string_view line) {
    for (const std::string_view name :
         {"Host:", "Origin:", "User-Agent:", "Content-Type:", "Content-Length:", "Accept:"})
        if (line.starts_with(name)) return true;
    return false;
}

void check_answer(std::string_view line, const RigAnswer &answer) {
    // A browser's request line or header is refused whole: no answer, no set, and the server hangs up.
    check(answer.foreign == looks_like_http(line));
    if (browser_request_line(line) || browser_header_line(line)) check(answer.foreign);
    if (answer.foreign) {
        check(answer.text.empty() && !answer.request && !answer.close);
        return;
    }
    if (answer.request) {
        // Plain: nothing until the result. Extended: the echo, one record, before the result.
        if (answer.separator) {
            check(!answer.text.empty() && answer.text.back() == *answer.separator);
            const auto line_end = answer.text.find('\n'); // one record: none, or the last character
            check(line_end == std::string::npos || line_end + 1 == answer.text.size());
            for (const char c : answer.text)
                check(c == '\n' || (c >= 0x20 && c < 0x7F));
        } else {
            check(answer.text.empty());
        }
        if (const auto *f = std::get_if<rig::SetFrequency>(&*answer.request))
            check(f->hz >= kMinFrequency && f->hz <= kMaxFrequency);
        if (const auto *m = std::get_if<rig::SetMode>(&*answer.request))
            check(!m->filter || (*m->filter >= 1 && *m->filter <= 3));
        if (const auto *f = std::get_if<rig::SetSplitFrequency>(&*answer.request))
            check(f->hz >= kMinFrequency && f->hz <= kMaxFrequency);
        if (const auto *m = std::get_if<rig::SetSplitMode>(&*answer.request))
            check(!m->filter || (*m->filter >= 1 && *m->filter <= 3));
        // Only what the radio can key, cut into commands it takes.
        if (const auto *cw = std::get_if<rig::SendMorse>(&*answer.request)) {
            check(!cw->text.empty() && std::all_of(cw->text.begin(), cw->text.end(), is_cw_character));
            std::string joined;
            for (const auto &piece : cw_pieces(cw->text)) {
                check(!piece.empty() && piece.size() <= kMaxCwText);
                joined += piece;
            }
            check(joined.size() == cw->text.size());
        }
        if (const auto *k = std::get_if<rig::SetKeySpeed>(&*answer.request))
            check(k->wpm >= kMinKeySpeed && k->wpm <= kMaxKeySpeed && key_speed_wpm(key_speed_level(k->wpm)) == k->wpm);
        // An operator's control only ever asked for within what the radio takes.
        if (const auto *c = std::get_if<rig::SetControl>(&*answer.request)) {
            const ControlWire &wire = control_wire(c->control);
            check(c->value >= wire.min && c->value <= wire.max);
        }
        return;
    }
    check(!answer.separator);
    // Every answer is whole lines of printable text (\dump_caps's tabs as rigctld writes them); only a blank
    // line answers nothing.
    if (!answer.text.empty()) check(answer.text.back() == '\n');
    for (const char c : answer.text)
        check(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F));
}

// Sets of one control merged as the server merges a run of them: the later one's effect, never a request
// that must be carried out on its own.
void check_merge(const RigRequest &earlier, const RigRequest &later) {
    const auto merged = merge_requests(earlier, later);
    if (!merged) return;
    check(merged->index() == later.index() && earlier.index() == later.index());
    check(!std::holds_alternative<rig::SetPtt>(later) && !std::holds_alternative<rig::SelectVfo>(later) &&
          !std::holds_alternative<rig::SetSplit>(later) && !std::holds_alternative<rig::SendMorse>(later) &&
          !std::holds_alternative<rig::StopMorse>(later) && !std::holds_alternative<rig::ReadKeySpeed>(later));
    if (const auto *m = std::get_if<rig::SetMode>(&later)) {
        const auto &out = std::get<rig::SetMode>(*merged);
        check(out.mode == m->mode && out.is_data == m->is_data &&
              out.filter == (m->filter ? m->filter : std::get<rig::SetMode>(earlier).filter));
    } else if (!std::holds_alternative<rig::SetSplitMode>(later)) {
        check(*merged == later);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 8) return 0;
    const RigSnapshot snapshot = snapshot_from(data);
    std::string_view text(reinterpret_cast<const char *>(data + 8), size - 8);
    std::optional<RigRequest> previous;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!is_rig_text(line)) {
            // The server drops such a client before parsing; the parser must still take it without fault.
            (void)answer_rig_line(line, snapshot);
            break;
        }
        const RigAnswer answer = answer_rig_line(line, snapshot);
        check_answer(line, answer);
        if (answer.request) {
            if (previous) check_merge(*previous, *answer.request);
            previous = answer.request;
        }
        // The server hangs up there: nothing after it is read.
        if (answer.foreign || end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
