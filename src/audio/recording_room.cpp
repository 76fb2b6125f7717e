/*
 * Estimates a recording's size on the disk from its format and length, and checks a folder against
 * that estimate before anything is written. The check climbs to the nearest folder that exists,
 * then requires it to be writable with enough free space on its disk. Each refusal comes back as
 * French text.
 */
#include "audio/recording_room.hpp"

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

#include "audio/recorder.hpp"

namespace korvane {

namespace {

constexpr std::uint64_t kMegabyte = 1'000'000;
// Headroom for the file system's own needs and a recording longer than announced.
constexpr std::uint64_t kMargin = 16 * kMegabyte;

// Rounds to the nearest megabyte: 1,500,000 bytes reads "2 Mo".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + kMegabyte / 2) / kMegabyte) + " Mo"; }

} // namespace

std::uint64_t recording_bytes(RecordingFormat format, std::int64_t seconds) {
    const std::uint64_t per_hour = format == RecordingFormat::Opus ? 16 * kMegabyte : 120 * kMegabyte;
    const auto length = static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds);
    // Two hours of FLAC: 7,200 × 120,000,000 / 3,600 = 240 MB, plus the 16 MB margin, is 256 MB; a
    // negative length gives the margin alone.
    return length * per_hour / 3600 + kMargin;
}

std::optional<std::string> recording_room_problem(const std::filesystem::path &folder, RecordingFormat format,
                                                  std::int64_t seconds) {
    // The folder, or the nearest folder above it that exists (where it would be made).
    std::filesystem::path there = std::filesystem::absolute(folder);
    std::error_code error;
    while (!std::filesystem::exists(there, error)) {
        if (error) return "dossier des enregistrements : " + error.message();
        // A root has no relative path, so the climb stops there when nothing on the way exists.
        if (!there.has_relative_path()) break;
        there = there.parent_path();
    }
    if (!std::filesystem::is_directory(there, error))
        return "dossier des enregistrements introuvable (« " + there.string() + " » n'est pas un dossier)";
    // Write and search rights are both needed to make entries in the folder.
    if (::access(there.c_str(), W_OK | X_OK) != 0) return write_error_text(errno) + " (" + there.string() + ")";
    struct statvfs disk {};
    if (::statvfs(there.c_str(), &disk) != 0) return write_error_text(errno) + " (" + there.string() + ")";
    // f_bavail counts the blocks free for unprivileged users, in units of f_frsize.
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    const std::uint64_t needed = recording_bytes(format, seconds);
    if (free < needed)
        return "place insuffisante sur le disque : " + megabytes(free) + " libres, environ " + megabytes(needed) +
               " nécessaires";
    return std::nullopt;
}

} // namespace korvane
