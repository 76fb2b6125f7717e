#pragma once
// Starting, serving and stopping the remote access: what the frame step (or the window-less loop) calls, beside
// the sharing server's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

// Starts the server when it is wanted and not running: the addresses chosen, the certificate (made at first use in
// the data folder), the page's files, the setup code while no account exists. A failure is kept in
// state.remote.error and said in the status line; it is not tried again until the user asks.
void start_remote_access(AppState &state);
// Frame step: starts or stops the server as the setting says, carries out the pages' commands, keeps the audio
// tapped, publishes what the pages show.
void serve_remote_clients(AppState &state);
// Stops the server (joining its thread); the seat is free.
void stop_remote_access(AppState &state);
// The window's switch: on or off, remembered.
void set_remote_access_enabled(AppState &state, bool on);

// The addresses listened on by default: the loopback and this machine's private networks (LAN, VPN); never a
// public address.
std::vector<std::string> default_listen_addresses();
// The addresses a setting names ("" the default ones); the unusable ones are said in `problem`.
std::vector<std::string> listen_addresses(const std::string &setting, std::string &problem);
// The page's files: installed beside the program (../share/korvane/web), else the source tree's.
std::optional<std::filesystem::path> find_web_dir();
// "https://name.local:8443/", then one per address other than the loopback.
std::vector<std::string> page_addresses(const std::vector<std::string> &addresses, std::uint16_t port);

} // namespace korvane
