#include "database/text_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

FileError error_from(int code) { return FileError{code, std::strerror(code)}; }

// Closes the descriptor on every path out.
class Descriptor {
  public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const noexcept { return fd_; }
    // Closes now and reports the error a delayed write may only show here.
    int close_checked() noexcept {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

tl::expected<std::string, FileError> read_whole_file(const std::string &path) {
    if (path.empty()) return tl::unexpected(error_from(ENOENT));
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return tl::unexpected(error_from(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return tl::unexpected(error_from(errno));
    if (S_ISDIR(info.st_mode)) return tl::unexpected(error_from(EISDIR));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(error_from(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

tl::expected<void, FileError> replace_file(const std::string &path, std::string_view bytes) {
    // An empty name is no file; the system says so as it would for creating one.
    if (path.empty()) return tl::unexpected(error_from(ENOENT));
    // A backup kept behind a link is replaced where the link points (even when nothing is there yet);
    // the link stays.
    std::filesystem::path target_file = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target_file, error))) break;
        const auto destination = std::filesystem::read_symlink(target_file, error);
        if (error) break;
        target_file = destination.is_absolute() ? destination : target_file.parent_path() / destination;
    }
    const std::string target_path = target_file.string();
    struct stat target {};
    const bool exists = ::stat(target_path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return tl::unexpected(error_from(EISDIR));

    // Created with the usual permissions of a new file (umask applies); never an existing file.
    static unsigned counter = 0;
    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = target_path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0 && errno != EEXIST) break;
    }
    Descriptor fd(created);
    if (fd.get() < 0) return tl::unexpected(error_from(errno));
    const auto abandon = [&](int code) {
        ::unlink(temporary.c_str());
        return tl::unexpected(error_from(code));
    };

    // A replaced backup keeps its permissions.
    if (exists && ::fchmod(fd.get(), target.st_mode & 07777) != 0) return abandon(errno);
    if (!write_all(fd.get(), bytes)) return abandon(errno);
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (fd.close_checked() != 0) return abandon(errno);
    if (::rename(temporary.c_str(), target_path.c_str()) != 0) return abandon(errno);

    // Makes the rename itself durable; the file is already complete, so a failure here changes nothing.
    Descriptor directory(::open(directory_of(target_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
    return {};
}

} // namespace korvane
