/*
 * Writes a new file through a POSIX descriptor while tracking its own write position, so each
 * write either lands in full or is cut back to where it began. create() refuses an existing file
 * (O_EXCL), and every failure is returned as an errno value.
 */
#include "audio/file_output.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korvane {

tl::expected<std::unique_ptr<PosixFileOutput>, int> PosixFileOutput::create(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return tl::unexpected(errno);
    return std::unique_ptr<PosixFileOutput>(new PosixFileOutput(fd));
}

PosixFileOutput::~PosixFileOutput() { ::close(fd_); }

// Short writes are retried until all bytes are written; a write returning 0 counts as ENOSPC.
// After a partial write the file is truncated and the offset moved back to the start, and
// position_ is restored only when both succeed.
tl::expected<void, int> PosixFileOutput::write(std::span<const std::uint8_t> bytes) {
    const std::uint64_t start = position_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            position_ += static_cast<std::uint64_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        const int error = count < 0 ? errno : ENOSPC;
        // A frame or page cut in two would end the file in garbage: it goes whole or not at all.
        if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(start)) == 0 &&
            ::lseek(fd_, static_cast<off_t>(start), SEEK_SET) >= 0)
            position_ = start;
        return tl::unexpected(error);
    }
    return {};
}

tl::expected<void, int> PosixFileOutput::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return tl::unexpected(errno);
    position_ = offset;
    return {};
}

tl::expected<void, int> PosixFileOutput::sync() {
    // fdatasync flushes the data, and only the metadata needed to read it back.
    if (::fdatasync(fd_) != 0) return tl::unexpected(errno);
    return {};
}

} // namespace korvane
