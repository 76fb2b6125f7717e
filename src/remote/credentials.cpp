/*
 * Wraps libsodium for the remote access's credentials: checks on names and passwords, Argon2id
 * hashing and verification, random session tokens with their BLAKE2b hex digests, and short setup
 * codes. Every entry point first calls credentials_ready, whose static result runs sodium_init
 * once per process, so callers need no setup order. Passwords and setup codes are compared through
 * crypto_pwhash_str_verify and sodium_memcmp, not through ==.
 */
#include "remote/credentials.hpp"

#include <array>
#include <cctype>

#include <sodium.h>

#include "database/utf8_text.hpp"

namespace korvane {

namespace {

constexpr std::size_t kNameMax = 32;
constexpr std::size_t kPasswordMin = 8;
constexpr std::size_t kPasswordMax = 256;
// 31 characters, so each character drawn carries a little under 5 bits.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"; // no I, L, O, 0, 1

// Drops every dash and space, wherever they are, and uppercases ASCII letters. Both "k7qm 4xtd"
// and "K7QM-4XTD" become "K7QM4XTD".
std::string normalised_code(std::string_view code) {
    std::string out;
    for (const char c : code) {
        if (c == '-' || c == ' ') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

} // namespace

bool credentials_ready() {
    // As a function-local static, sodium_init runs once, thread-safely, and a failure is
    // remembered for the rest of the run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> account_name_problem(std::string_view name) {
    if (name.empty()) return "Nom vide";
    // The limit counts bytes, so a name made of multi-byte UTF-8 letters reaches it with fewer
    // characters.
    if (name.size() > kNameMax) return "Nom trop long (32 caractères au plus)";
    if (!is_valid_utf8(name)) return "Nom illisible";
    // Bytes below 0x20 and DEL are refused. The bytes of multi-byte UTF-8 sequences are 0x80 or
    // above, so they pass.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "Caractère interdit dans le nom";
    if (name.front() == ' ' || name.back() == ' ') return "Pas d'espace au début ni à la fin du nom";
    return std::nullopt;
}

std::optional<std::string> password_problem(std::string_view password) {
    if (password.size() < kPasswordMin) return "Mot de passe trop court (8 caractères au moins)";
    if (password.size() > kPasswordMax) return "Mot de passe trop long (256 octets au plus)";
    if (!is_valid_utf8(password)) return "Mot de passe illisible";
    return std::nullopt;
}

std::optional<std::string> hash_password(std::string_view password) {
    if (!credentials_ready()) return std::nullopt;
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out.data());
}

bool password_matches(std::string_view stored_hash, std::string_view password) {
    // crypto_pwhash_str_verify reads a NUL-terminated string, so the hash is copied into a zeroed
    // buffer of STRBYTES. A stored hash that would fill that buffer, leaving no room for the
    // terminator, is refused at once.
    if (!credentials_ready() || stored_hash.size() >= crypto_pwhash_STRBYTES) return false;
    std::array<char, crypto_pwhash_STRBYTES> stored{};
    stored_hash.copy(stored.data(), stored_hash.size());
    return crypto_pwhash_str_verify(stored.data(), password.data(), password.size()) == 0;
}

void spend_password_check(std::string_view password) {
    // The decoy hash is made once, on the first call, so that first call pays for a hash as well
    // as a check.
    static const std::optional<std::string> decoy = hash_password("korvane-decoy-password");
    if (decoy) (void)password_matches(*decoy, password);
}

std::string new_session_token() {
    (void)credentials_ready();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // The array size comes from sodium_base64_ENCODED_LEN and includes the terminating NUL that
    // bin2base64 writes.
    std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)> text{};
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes.data(), bytes.size());
    return std::string(text.data());
}

std::string token_digest(std::string_view token) {
    (void)credentials_ready();
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    std::array<char, crypto_generichash_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

std::string new_setup_code() {
    (void)credentials_ready();
    std::string code;
    // The dash is pushed just before the fifth draw, giving four characters, a dash and four more:
    // 9 in all. randombytes_uniform draws evenly over the 31 letters, without modulo bias.
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code.push_back('-');
        code.push_back(kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))]);
    }
    return code;
}

bool setup_code_matches(std::string_view expected, std::string_view typed) {
    const std::string a = normalised_code(expected);
    const std::string b = normalised_code(typed);
    // An empty normalised expected code never matches, so an unset code accepts nothing. Lengths
    // are compared first because sodium_memcmp needs two buffers of the same size.
    if (a.empty() || a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace korvane
