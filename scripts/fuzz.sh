#!/usr/bin/env bash
# Builds the CI-V receive-path fuzzer, the backup-file reader fuzzer and the sharing server's parser
# fuzzer with clang and runs each for a bounded time, the CI-V one beside the other two. FUZZ_SECONDS sets
# the CI-V run time (default 60), CSV_FUZZ_SECONDS and RIG_FUZZ_SECONDS the other two (default 30). Exits
# non-zero on any crash or sanitizer report; the failing input is left in build-fuzz/ as crash-*, leak-* or
# timeout-*, and each run's output in build-fuzz/*.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
out=build-fuzz
corpus="$out/civ_corpus"
mkdir -p "$out/obj" "$corpus"

# Each source is compiled once (the codec serves all three) and through ccache when it is there.
cache=()
if command -v ccache >/dev/null; then cache=(ccache); fi
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -I src)
declare -A compiled=()
fuzzer() {
    local name=$1
    shift
    local objects=() source object
    for source in "$@"; do
        object="$out/obj/${source//\//_}.o"
        if [ -z "${compiled[$source]:-}" ]; then
            "${cache[@]}" clang++ "${flags[@]}" -c "$source" -o "$object"
            compiled[$source]=1
        fi
        objects+=("$object")
    done
    clang++ "${flags[@]}" "${objects[@]}" -o "$out/$name"
}

fuzzer civ_fuzz fuzz/civ_fuzz.cpp src/comm/civ_codec.cpp src/comm/operator_controls.cpp src/comm/scope_stream.cpp \
    src/comm/awaited_answers.cpp src/comm/memory_channels.cpp
fuzzer csv_fuzz fuzz/csv_fuzz.cpp src/database/csv_text.cpp src/database/mode_text.cpp src/database/channel_csv.cpp \
    src/comm/civ_codec.cpp src/comm/operator_controls.cpp src/comm/memory_channels.cpp
fuzzer rig_protocol_fuzz fuzz/rig_protocol_fuzz.cpp src/share/rig_protocol.cpp src/radio/control_texts.cpp \
    src/comm/civ_codec.cpp src/comm/operator_controls.cpp src/comm/memory_channels.cpp

# Seeds: byte 0 is the read size - 1, byte 1 the repeat count, then the stream as the radio sends it.
seed() { printf "$2" >"$corpus/seed-$1"; }
seed frequency '\x07\x00\x00\x12\xfe\xfe\xe0\x94\x03\x00\x40\x07\x14\x00\xfd\xfe\xfe'
seed announcements '\x03\x00\xfe\xfe\x00\x94\x00\x00\x00\x10\x07\x00\xfd\xfe\xfe\x00\x94\x01\x03\x01\xfd'
seed mode '\x00\x00\xfe\xfe\xe0\x94\x04\x01\x02\xfd\xfe\xfe\xe0\x94\x04\x00\x01\x03\xfd'
seed echo-and-ack '\xff\x00\xfe\xfe\x94\xe0\x03\xfd\xfe\xfe\xe0\x94\xfb\xfd\xfe\xfe\xe0\x94\xfa\xfd'
seed meters '\x05\x01\xfe\xfe\xe0\x94\x15\x02\x01\x28\xfd\xfe\xfe\xe0\x94\x15\x11\x02\x55\xfd'
seed levels '\x0f\x00\xfe\xfe\xe0\x94\x14\x01\x01\x28\xfd\xfe\xfe\xe0\x94\x14\x0e\x00\x50\xfd'
seed functions '\x0a\x00\xfe\xfe\xe0\x94\x16\x02\x01\xfd\xfe\xfe\xe0\x94\x16\x12\x03\xfd\xfe\xfe\xe0\x94\x16\x40\x01\xfd'
seed usb-levels '\x20\x00\xfe\xfe\xe0\x94\x1a\x05\x00\x60\x01\x28\xfd\xfe\xfe\xe0\x94\x1a\x05\x00\x65\x02\x55\xfd'
seed transmit '\x01\x02\xfe\xfe\xe0\x94\x1c\x00\x01\xfd\xfe\xfe\xe0\x94\x1c\x01\x01\xfd\xfe\xfe\xe0\x94\x07\x01\xfd'
seed switches '\x40\x00\xfe\xfe\xe0\x94\x0f\x01\xfd\xfe\xfe\xe0\x94\x11\x20\xfd'
# The radio's channels and band registers: a record, an empty channel, a record one byte short, a register.
seed channels '\x30\x00\xfe\xfe\xe0\x94\x1a\x00\x00\x01\x00\x00\x00\x25\x14\x00\x01\x01\x00\x00\x08\x85\x00\x08\x85\x00\x00\x25\x14\x00\x01\x01\x00\x00\x08\x85\x00\x08\x85\x54\x45\x53\x54\x20\x43\x48\x41\x4e\x31\xfd\xfe\xfe\xe0\x94\x1a\x00\x00\x05\xff\xfd\xfe\xfe\xe0\x94\x1a\x00\x01\x00\x00\x00\x00\x25\x14\xfd'
seed band-register '\x10\x00\xfe\xfe\xe0\x94\x1a\x01\x05\x01\x00\x00\x07\x14\x00\x01\x03\x10\x00\x10\x00\x00\x08\x85\xfd'
seed no-end '\x3f\x07\xfe\xfe\xe0\x94\x03\x00\x40\x07\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
# The scope's stream: a whole sweep (header, then divisions 2..11 of raw points) with an acknowledgement, a
# transceive frame and an echo between divisions; an out-of-range header; a fixed header with a negative edge.
division() { printf "\xfe\xfe\xe0\x94\x27\x00\x00\x$1\x11"; head -c "$2" /dev/zero | tr '\0' "\\$3"; printf '\xfd'; }
{
    printf '\x3b\x01\xfe\xfe\xe0\x94\x27\x00\x00\x01\x11\x00\x00\x40\x07\x14\x00\x00\x50\x02\x00\x00\x00\xfd'
    for d in 02 03 04; do division "$d" 50 050; done
    printf '\xfe\xfe\xe0\x94\xfb\xfd\xfe\xfe\x00\x94\x00\x00\x40\x07\x14\x00\xfd\xfe\xfe\x94\xe0\x15\x02\xfd'
    for d in 05 06 07 08 09 10; do division "$d" 50 120; done
    division 11 25 240
} >"$corpus/seed-scope-sweep"
seed scope-out-of-range '\x15\x00\xfe\xfe\xe0\x94\x27\x00\x00\x01\x11\x00\x00\x40\x07\x14\x00\x00\x50\x02\x00\x00\x01\xfd'
seed scope-negative '\x15\x00\xfe\xfe\xe0\x94\x27\x00\x00\x01\x11\x01\x00\x00\x10\x00\xf0\x00\x00\x40\x00\x00\x00\xfd'

# The backup-file readers: any bytes as a file, and the writer's output read back.
csv_seconds="${CSV_FUZZ_SECONDS:-30}"
csv_corpus="$out/csv_corpus"
mkdir -p "$csv_corpus"
csv_seed() { printf '%b' "$2" >"$csv_corpus/seed-$1"; }
csv_seed memories 'category;name;frequency;mode;is_data;filter;preamp\n"a;b";"deux\nlignes";7100000;USB;1;2;0\nCat;Nom;+7;am\n'
csv_seed settings 'key;value\r\nport_name;"/dev/tty""USB0"""\r\nbaud_rate;9600\r\n'
csv_seed schedule 'frequency;station;time;language;target\n;;;;\n6070000;Channel 292;0000-2400;D;Eu\n'
csv_seed stray-quote 'h\nmot"seul;x\nb;y;"ouvert\n'
csv_seed channels 'channel;name;frequency;mode;filter;data;tone;tone_hz;tsql_hz;split;select;tx_frequency;tx_mode;tx_filter;tx_data;tx_tone;tx_tone_hz;tx_tsql_hz\nM01;"DX; A";7100000;LSB;2;0;TSQL;131.8;254.1;1;3;7200000;CW-R;1;1;TONE;88.5;88.5\nM02;;;;;;;;;;;;;;;;;\nP1\n'
csv_seed stray-pair 'h\nA;na"me;7000000;USB;0;1;0\nB;Beta;8000000;LSB;0;1;0\nC;y"z;9000000;AM;0;1;0\n'
# The sharing server's command parser, with a corpus of its own. RIG_FUZZ_SECONDS sets its run time
# (default 30). Seeds: 8 bytes of snapshot, then the client's lines.
rig_seconds="${RIG_FUZZ_SECONDS:-30}"
rig_corpus="$out/rig_corpus"
mkdir -p "$rig_corpus"
rig_seed() { printf "$2" >"$rig_corpus/seed-$1"; }
rig_seed open '\x01\x02\x03\x01\x02\x00\x78\x30\\chk_vfo\n\\dump_state\nv\nf\nf\ns\nm\n\\get_powerstat\n\\get_lock_mode\n'
rig_seed sets '\x00\x10\x20\x00\x01\x01\xf1\x00F 7074000.000000\nM PKTUSB 3000\nV Sub\nT 1\nT 0\nS 1 VFOB\nL RFPOWER 0.5\n'
rig_seed levels '\xff\xff\xff\x04\x03\x0f\xff\xff\\get_level STRENGTH\nl SWR\nl ALC\nl AF\nl RFPOWER\nl KEYSPD\nq\n'
rig_seed junk '\x00\x00\x00\x00\x00\x00\x00\x00F 1e999\nM USB -1\nF -0\nT 2.0\n\x00\xff\r\n   \n'
rig_seed split-cw '\x01\x02\x03\x03\x02\x06\x78\x30S 1 VFOB\nI 14076000\ni\nX PKTUSB 2400\nx\nb CQ CQ DE F4ABC ^AR\n\\stop_morse\nL KEYSPD 25\nl KEYSPD\n+b 5NN\n'
rig_seed operator '\x01\x02\x03\x01\x02\x20\x78\x30L PBT_IN 0.5\nl PBT_IN\nU MN 1\nu SBKIN\nU FBKIN 0\nJ 120\nj\nZ -9999\nz\nL AGC_TIME 2\nl CWPITCH\n\\dump_caps\n'
# Once found by this fuzzer: a value that rounds past the top of a control's range.
rig_seed vox-delay-edge ' C*8_caps9UN9\nL VOXDELAY 20.5\n'
rig_seed memories '\x01\x02\x03\x01\x02\x00\x78\x30E 5\ne\n\\set_mem 99\n+e\nE 0\nE 100\nh 5\nH 5\n'
rig_seed extended '\x01\x02\x03\x01\x02\x00\x78\x30+f\n;\\get_freq\n|m\n,s\n+F 7074000\n;M USB 2400\n+\\dump_state\n+l STRENGTH\n+q\n'
# A web page's requests: the request line and headers come first, rig commands in the body.
rig_seed http-post '\x01\x02\x03\x01\x02\x00\x78\x30POST / HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nOrigin: http://example.invalid\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\nF 3500000\nT 1\n'
rig_seed http-get '\x01\x02\x03\x01\x02\x00\x78\x30GET /?F%%203500000%%0AT%%201 HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nUser-Agent: Mozilla/5.0\r\n\r\n'
rig_seed http-headers '\x01\x02\x03\x01\x02\x00\x78\x30f\nOrigin: http://example.invalid\nT 1\ncontent-type:text/plain\nOPTIONS * HTTP/1.1\n'

# Each fuzzer is one thread: the CI-V run goes beside the other two, so on two cores each keeps one to
# itself for its whole time. A run's output goes to its log; its end is shown, or all of it when it fails.
run_fuzzer() {
    local name=$1
    shift
    if "$out/$name" "$@" >"$out/$name.log" 2>&1; then
        echo "$name: no crash; $(grep -E '^stat::number_of_executed_units' "$out/$name.log" || true)"
    else
        tail -n 200 "$out/$name.log"
        echo "$name: FAILED (log: $out/$name.log)"
        return 1
    fi
}
status=0
run_fuzzer civ_fuzz -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/" \
    "$corpus" &
civ=$!
run_fuzzer csv_fuzz -max_total_time="$csv_seconds" -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/csv-" \
    "$csv_corpus" || status=1
run_fuzzer rig_protocol_fuzz -max_total_time="$rig_seconds" -max_len=2048 -print_final_stats=1 \
    -artifact_prefix="$out/rig-" "$rig_corpus" || status=1
wait "$civ" || status=1
exit "$status"
