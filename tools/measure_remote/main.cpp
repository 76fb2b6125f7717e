// korvane_measure_remote: the remote access's server as the panel runs it, fed with the receiver's audio made up
// here (a low noise with a click every second, each click's time kept) and the scope's sweeps at the radio's full
// rate (19 a second), for measure_remote.mjs to drive with browsers. On its first line it prints what a page needs
// (address, account, the certificate's public key hash); then, for each "stats" line on its standard input, one
// JSON line: its CPU time so far, the bytes the server sent, the clicks' times (ms since 1970).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "database/remote_store.hpp"
#include "remote/credentials.hpp"
#include "remote/remote_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::audio_rate;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main() {
    korvane::testing::TempWorkDir dir;
    auto certificate = korvane::ensure_self_signed_certificate(dir.path(), "mesure", {});
    if (!certificate) {
        std::fprintf(stderr, "certificat : %s\n", certificate.error().c_str());
        return 1;
    }
    const auto hash = korvane::hash_password("mesure-mesure");
    if (!hash || !korvane::add_remote_account("mesure", *hash, korvane::RemoteRights{true, false}, 0)) return 1;

    auto audio = std::make_shared<korvane::BlockFanOut>();
    korvane::RemoteServerOptions options;
    options.port = 0;
    options.certificate = *certificate;
    options.web_dir = std::filesystem::path(KORVANE_SOURCE_DIR) / "web";
    options.audio_source = audio;
    options.max_sessions = 8;
    auto [sender, receiver] = korvane::make_channel<korvane::RemoteRequest>();
    auto server = korvane::RemoteServer::start(options, korvane::RemoteSnapshot{}, std::move(sender), nullptr, {});
    if (!server) {
        std::fprintf(stderr, "serveur : %s\n", server.error().c_str());
        return 1;
    }

    std::atomic<bool> stop{false};
    std::mutex clicks_mutex;
    std::vector<std::int64_t> clicks;
    // The capture's pace: a block of 20 ms every 20 ms; a click (5 ms of 2 kHz) opens every 50th block.
    std::thread feeder([&] {
        std::mt19937 rng(7300);
        std::normal_distribution<double> noise(0.0, 60.0);
        auto next = std::chrono::steady_clock::now();
        std::uint64_t first = 0;
        for (std::uint64_t n = 0; !stop.load(); ++n) {
            auto block = std::make_shared<korvane::AudioBlock>();
            block->first_sample = first;
            block->samples.resize(korvane::capture_fragment_samples);
            for (auto &s : block->samples)
                s = static_cast<std::int16_t>(noise(rng));
            if (n % 50 == 0) {
                for (unsigned i = 0; i < audio_rate / 200; ++i)
                    block->samples[i] =
                        static_cast<std::int16_t>(16000.0 * std::sin(2 * std::numbers::pi * 2000.0 * i / audio_rate));
                std::lock_guard lock(clicks_mutex);
                clicks.push_back(wall_ms());
            }
            first += block->samples.size();
            audio->publish(block);
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    });
    // The scope at the radio's full rate and the meters moving, as a busy panel publishes them.
    std::thread publisher([&] {
        korvane::ScopeLine line;
        line.low_hz = 14'049'000;
        line.high_hz = 14'099'000;
        korvane::RemoteSnapshot snapshot;
        std::mt19937 rng(1);
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t n = 0; !stop.load(); ++n) {
            for (auto &p : line.points)
                p = static_cast<std::uint8_t>(20 + rng() % 30);
            (*server)->publish_scope_line(line, n);
            snapshot.s_meter = static_cast<std::uint8_t>(rng() % 120);
            (*server)->publish(snapshot);
            while (receiver.try_receive()) {
            }
            next += std::chrono::microseconds(1'000'000 / 19);
            std::this_thread::sleep_until(next);
        }
    });

    std::printf("{\"url\":\"https://127.0.0.1:%u\",\"account\":\"mesure\",\"password\":\"mesure-mesure\","
                "\"certificate\":\"%s\"}\n",
                (*server)->port(), certificate->certificate.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "stats") break;
        std::string list;
        {
            std::lock_guard lock(clicks_mutex);
            for (const auto t : clicks)
                list += (list.empty() ? "" : ",") + std::to_string(t);
        }
        const auto counters = (*server)->counters();
        std::printf("{\"cpu_s\":%.4f,\"ws_bytes\":%llu,\"scope_sent\":%llu,\"scope_skipped\":%llu,\"clicks\":[%s]}\n",
                    cpu_seconds(), static_cast<unsigned long long>(counters.bytes_sent),
                    static_cast<unsigned long long>(counters.scope_frames_sent),
                    static_cast<unsigned long long>(counters.scope_frames_skipped), list.c_str());
        std::fflush(stdout);
    }
    stop.store(true);
    feeder.join();
    publisher.join();
    return 0;
}
