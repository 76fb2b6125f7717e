#pragma once
// The remote access's TLS certificate: a self-signed one made at first use and kept in the data folder (its key
// readable by the user alone), or the user's own; and the SHA-256 fingerprint a user compares with what the
// browser shows.

#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace korvane {

inline constexpr const char *self_signed_certificate_file = "acces-distant-certificat.pem";
inline constexpr const char *self_signed_key_file = "acces-distant-cle.pem";

struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::string fingerprint; // "AB:12:…", 32 bytes
    bool made_now = false;
};

// The certificate in `dir`, made when either file is missing: ECDSA P-256, valid ten years, named for the machine
// (`host`, `host`.local, localhost and the addresses given). The key file is created mode 0600.
tl::expected<CertificateFiles, std::string> ensure_self_signed_certificate(const std::filesystem::path &dir,
                                                                           const std::string &host,
                                                                           const std::vector<std::string> &addresses);
// The user's own pair, checked: both readable, the key the certificate's.
tl::expected<CertificateFiles, std::string> use_certificate(const std::filesystem::path &certificate,
                                                            const std::filesystem::path &key);
// The SHA-256 fingerprint of the first certificate of a PEM file.
tl::expected<std::string, std::string> certificate_fingerprint(const std::filesystem::path &certificate);

} // namespace korvane
