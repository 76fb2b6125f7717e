/*
 * Makes, checks and fingerprints the remote access's TLS certificate with GnuTLS.
 * ensure_self_signed_certificate generates an ECDSA key and a self-signed certificate through
 * make_pair only when either file is absent, writing each one through write_file's
 * temporary-then-rename path, and then reads the certificate back for its fingerprint.
 * use_certificate instead reads the user's pair, lets GnuTLS confirm that the key belongs to the
 * certificate, and fingerprints it as well. The Crt and Key unique_ptr aliases deinit the GnuTLS
 * objects on every early return, so each error path only has to build its French message.
 */
#include "remote/certificate.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace korvane {

namespace {

namespace fs = std::filesystem;

// Joins the French label with GnuTLS's text for the negative code, as "clé : " followed by the
// library's message. Every GnuTLS failure in this file is reported through it.
std::string tls_error(const char *what, int code) { return std::string(what) + " : " + gnutls_strerror(code); }

// Reads the whole file in binary mode, so the PEM text is taken byte for byte. A file that cannot
// be opened gives the French error with errno's text; an empty file is passed on as an empty
// string.
tl::expected<std::string, std::string> read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return tl::unexpected("lecture impossible de « " + path.string() + " » : " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written to a temporary name first, then renamed: a half-written key or certificate is never left in place.
tl::expected<void, std::string> write_file(const fs::path &path, const std::string &text, mode_t mode) {
    // The .tmp sibling is in the same directory as the target, so the final rename swaps the name
    // in one step. A stale .tmp left by an earlier interrupted run is unlinked first, because
    // O_EXCL below refuses a file that already exists.
    const fs::path temporary = path.string() + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return tl::unexpected("écriture impossible de « " + path.string() + " » : " + std::strerror(errno));
    (void)::fchmod(fd, mode); // whatever the umask
    std::size_t written = 0;
    // Loops because write may take only part of the buffer. EINTR is retried; an error or a
    // zero-byte write closes and removes the temporary, so no partial file is left.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return tl::unexpected("écriture impossible de « " + path.string() + " » : " + why);
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync runs before rename, so the bytes are on disk before the name points at them. A failed
    // sync or rename also removes the temporary and leaves any earlier file at path as it was.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return tl::unexpected("écriture impossible de « " + path.string() + " » : " + std::strerror(errno));
    }
    return {};
}

// Deleters for the unique_ptr aliases below: each GnuTLS object is deinitialised when its owner
// leaves scope, including on every early error return.
struct CrtDeleter {
    void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_t k) const { gnutls_x509_privkey_deinit(k); }
};
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDeleter>;
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter>;

// Lets the two GnuTLS export2 functions share one signature, through captureless lambdas that take
// void*. The datum GnuTLS allocates is copied into a string and released with gnutls_free. An
// export failure gives an empty string, which make_pair turns into an error.
std::string export_pem(int (*exporter)(void *, gnutls_x509_crt_fmt_t, gnutls_datum_t *), void *object) {
    gnutls_datum_t out{};
    if (exporter(object, GNUTLS_X509_FMT_PEM, &out) < 0) return {};
    std::string pem(reinterpret_cast<const char *>(out.data), out.size);
    gnutls_free(out.data);
    return pem;
}

// SHA-256 gives 32 bytes, so the array fits exactly, and size comes back as the count written.
// Each byte becomes two uppercase hex digits, with a colon after every byte but the last. For
// example 0xAB then 0x12 give "AB:12", and 32 bytes give 95 characters; hex[4] holds "XX:" and the
// NUL.
tl::expected<std::string, std::string> fingerprint_of(gnutls_x509_crt_t crt) {
    std::array<unsigned char, 32> digest{};
    std::size_t size = digest.size();
    if (const int code = gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest.data(), &size); code < 0)
        return tl::unexpected(tls_error("empreinte", code));
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i + 1 < size ? "%02X:" : "%02X", digest[i]);
        text += hex;
    }
    return text;
}

// Only the first certificate in the PEM text is imported. The datum points straight into pem, so
// pem must stay alive during the import. The const_cast is there only because gnutls_datum_t holds
// a non-const pointer.
tl::expected<Crt, std::string> load_crt(const std::string &pem) {
    gnutls_x509_crt_t raw = nullptr;
    if (const int code = gnutls_x509_crt_init(&raw); code < 0) return tl::unexpected(tls_error("certificat", code));
    Crt crt(raw);
    const gnutls_datum_t data{reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                              static_cast<unsigned>(pem.size())};
    if (const int code = gnutls_x509_crt_import(crt.get(), &data, GNUTLS_X509_FMT_PEM); code < 0)
        return tl::unexpected(tls_error("certificat illisible", code));
    return crt;
}

// Generates a P-256 ECDSA key and a version 3 certificate signed by that same key, exports both as
// PEM, and writes the key (0600) before the certificate (0644). ensure_self_signed_certificate
// checks for both files, so if the run stops between the two writes, a whole new pair is made at
// the next start.
tl::expected<void, std::string> make_pair(const fs::path &certificate_path, const fs::path &key_path,
                                          const std::string &host, const std::vector<std::string> &addresses) {
    gnutls_x509_privkey_t raw_key = nullptr;
    if (const int code = gnutls_x509_privkey_init(&raw_key); code < 0) return tl::unexpected(tls_error("clé", code));
    Key key(raw_key);
    if (const int code = gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                                      GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        code < 0)
        return tl::unexpected(tls_error("clé", code));

    gnutls_x509_crt_t raw_crt = nullptr;
    if (const int code = gnutls_x509_crt_init(&raw_crt); code < 0) return tl::unexpected(tls_error("certificat", code));
    Crt crt(raw_crt);
    std::array<unsigned char, 16> serial{};
    if (const int code = gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size()); code < 0)
        return tl::unexpected(tls_error("numéro de série", code));
    // Clearing the top bit keeps the 16-byte big-endian serial from being read as negative, since
    // DER's INTEGER is signed.
    serial[0] &= 0x7F; // a positive number
    const std::time_t now = std::time(nullptr);
    const std::string common_name = "Korvane " + host;
    int code = 0;
    // step keeps the first negative result and ignores every later one. The chain of setters then
    // needs a single check, placed after signing. Setters after a failure still run, but their
    // outcome is discarded.
    const auto step = [&](int result) {
        if (code >= 0) code = result;
    };
    step(gnutls_x509_crt_set_version(crt.get(), 3));
    step(gnutls_x509_crt_set_serial(crt.get(), serial.data(), serial.size()));
    // The certificate is valid from one day before now until ten years after, in seconds; 10L
    // keeps the product in long. A client whose clock is up to a day behind still sees it as
    // valid.
    step(gnutls_x509_crt_set_activation_time(crt.get(), now - 24 * 3600));
    step(gnutls_x509_crt_set_expiration_time(crt.get(), now + 10L * 365 * 24 * 3600));
    step(gnutls_x509_crt_set_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                       static_cast<unsigned>(common_name.size())));
    step(gnutls_x509_crt_set_key(crt.get(), key.get()));
    // Marks it as not a CA (0), with no path length limit (-1). The key may only make digital
    // signatures, and only for TLS web server use.
    step(gnutls_x509_crt_set_basic_constraints(crt.get(), 0, -1));
    step(gnutls_x509_crt_set_key_usage(crt.get(), GNUTLS_KEY_DIGITAL_SIGNATURE));
    step(gnutls_x509_crt_set_key_purpose_oid(crt.get(), GNUTLS_KP_TLS_WWW_SERVER, 0));
    // Host "radio" gives radio, radio.local and localhost. An empty host is skipped, and host +
    // ".local" is then exactly ".local", which is skipped too, so only localhost is left.
    std::vector<std::string> names{host, host + ".local", "localhost"};
    for (const std::string &name : names)
        if (!name.empty() && name != ".local")
            step(gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_DNSNAME, name.data(),
                                                      static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND));
    // Loopback addresses come first, then the caller's. Each is tried as IPv4, then IPv6, and
    // stored as 4 or 16 raw bytes. Strings that parse as neither are skipped without failing.
    std::vector<std::string> ips{"127.0.0.1", "::1"};
    ips.insert(ips.end(), addresses.begin(), addresses.end());
    for (const std::string &ip : ips) {
        std::array<unsigned char, 16> bytes{};
        unsigned size = 0;
        if (::inet_pton(AF_INET, ip.c_str(), bytes.data()) == 1)
            size = 4;
        else if (::inet_pton(AF_INET6, ip.c_str(), bytes.data()) == 1)
            size = 16;
        if (size != 0)
            step(gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_IPADDRESS, bytes.data(), size,
                                                      GNUTLS_FSAN_APPEND));
    }
    // Self-signed: the certificate is its own issuer. Signing comes last, so the signature covers
    // every field set above.
    step(gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA256, 0));
    if (code < 0) return tl::unexpected(tls_error("certificat", code));

    const std::string key_pem = export_pem(
        [](void *k, gnutls_x509_crt_fmt_t f, gnutls_datum_t *o) {
            return gnutls_x509_privkey_export2(static_cast<gnutls_x509_privkey_t>(k), f, o);
        },
        key.get());
    const std::string crt_pem =
        export_pem([](void *c, gnutls_x509_crt_fmt_t f,
                      gnutls_datum_t *o) { return gnutls_x509_crt_export2(static_cast<gnutls_x509_crt_t>(c), f, o); },
                   crt.get());
    if (key_pem.empty() || crt_pem.empty()) return tl::unexpected(std::string("export du certificat impossible"));
    // The key is written first. If that write fails, the function returns before the certificate
    // is written.
    if (auto written = write_file(key_path, key_pem, 0600); !written) return written;
    return write_file(certificate_path, crt_pem, 0644);
}

} // namespace

tl::expected<std::string, std::string> certificate_fingerprint(const fs::path &certificate) {
    auto pem = read_file(certificate);
    if (!pem) return tl::unexpected(pem.error());
    auto crt = load_crt(*pem);
    if (!crt) return tl::unexpected(crt.error());
    return fingerprint_of(crt->get());
}

tl::expected<CertificateFiles, std::string> ensure_self_signed_certificate(const fs::path &dir, const std::string &host,
                                                                           const std::vector<std::string> &addresses) {
    CertificateFiles files{dir / self_signed_certificate_file, dir / self_signed_key_file, {}, false};
    std::error_code error;
    // Either file missing remakes both. The error_code overload does not throw: a stat error makes
    // exists return false, so the pair is regenerated then.
    if (!fs::exists(files.certificate, error) || !fs::exists(files.key, error)) {
        if (auto made = make_pair(files.certificate, files.key, host, addresses); !made)
            return tl::unexpected(made.error());
        files.made_now = true;
    }
    // The fingerprint is read back from disk, so it matches what is stored now, whether it was
    // just made or already there.
    auto fingerprint = certificate_fingerprint(files.certificate);
    if (!fingerprint) return tl::unexpected(fingerprint.error());
    files.fingerprint = std::move(*fingerprint);
    return files;
}

tl::expected<CertificateFiles, std::string> use_certificate(const fs::path &certificate, const fs::path &key) {
    auto crt_pem = read_file(certificate);
    if (!crt_pem) return tl::unexpected(crt_pem.error());
    auto key_pem = read_file(key);
    if (!key_pem) return tl::unexpected(key_pem.error());
    // A throwaway credentials object is built only so GnuTLS can check that the key matches the
    // certificate. It is freed before the result code is looked at. The PEM strings are non-const,
    // so their data can feed the datums directly.
    gnutls_certificate_credentials_t credentials = nullptr;
    if (const int code = gnutls_certificate_allocate_credentials(&credentials); code < 0)
        return tl::unexpected(tls_error("certificat", code));
    const gnutls_datum_t c{reinterpret_cast<unsigned char *>(crt_pem->data()), static_cast<unsigned>(crt_pem->size())};
    const gnutls_datum_t k{reinterpret_cast<unsigned char *>(key_pem->data()), static_cast<unsigned>(key_pem->size())};
    // Refuses a key that is not the certificate's.
    const int code = gnutls_certificate_set_x509_key_mem(credentials, &c, &k, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(credentials);
    if (code < 0) return tl::unexpected(tls_error("certificat et clé refusés", code));
    // The certificate file is read a second time for the fingerprint. made_now stays false because
    // nothing was created.
    auto fingerprint = certificate_fingerprint(certificate);
    if (!fingerprint) return tl::unexpected(fingerprint.error());
    return CertificateFiles{certificate, key, std::move(*fingerprint), false};
}

} // namespace korvane
