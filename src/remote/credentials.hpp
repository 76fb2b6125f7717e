#pragma once
// The secrets of the remote access, through libsodium: Argon2id password hashes, session tokens and their
// stored digests, and the one-time setup code. Nothing here is home-made cryptography.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// False when libsodium cannot start (no entropy source): the remote access must not run then.
bool credentials_ready();

// What a name and a password must be; the refusal in French, or nothing when they will do.
std::optional<std::string> account_name_problem(std::string_view name);
std::optional<std::string> password_problem(std::string_view password);

// Argon2id with libsodium's interactive limits (64 MiB, about a tenth of a second): the string to store, or
// nothing when memory ran short.
std::optional<std::string> hash_password(std::string_view password);
bool password_matches(std::string_view stored_hash, std::string_view password);
// Spends about what a check costs, for a name that has no account: the answer's delay does not tell.
void spend_password_check(std::string_view password);

// 256 random bits, as 43 URL-safe characters.
std::string new_session_token();
// What is stored of a token: its BLAKE2b digest in hex. A stolen database opens no session.
std::string token_digest(std::string_view token);
// "K7QM-4XTD": 8 characters from an alphabet without look-alikes (40 bits).
std::string new_setup_code();
// Compared in constant time; case, spaces and the dash are forgiven.
bool setup_code_matches(std::string_view expected, std::string_view typed);

} // namespace korvane
