#pragma once
// Where an encoder's bytes go: a file opened for writing, with the system's error number on failure, so a full
// disk or a folder that cannot be written is told apart. Tests put a failing one in its place.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include <tl/expected.hpp>

namespace korvane {

class FileOutput {
  public:
    virtual ~FileOutput() = default;
    // Whole buffer or an error number.
    virtual tl::expected<void, int> write(std::span<const std::uint8_t> bytes) = 0;
    virtual tl::expected<void, int> seek(std::uint64_t offset) = 0;
    virtual std::uint64_t tell() const = 0;
    // The bytes written so far are on the disk, not only in the system's cache.
    virtual tl::expected<void, int> sync() = 0;
};

// A new file (never an existing one), written through the system's calls.
class PosixFileOutput final : public FileOutput {
  public:
    static tl::expected<std::unique_ptr<PosixFileOutput>, int> create(const std::filesystem::path &path);
    ~PosixFileOutput() override;
    PosixFileOutput(const PosixFileOutput &) = delete;
    PosixFileOutput &operator=(const PosixFileOutput &) = delete;

    tl::expected<void, int> write(std::span<const std::uint8_t> bytes) override;
    tl::expected<void, int> seek(std::uint64_t offset) override;
    std::uint64_t tell() const override { return position_; }
    tl::expected<void, int> sync() override;

  private:
    explicit PosixFileOutput(int fd) : fd_(fd) {}
    int fd_;
    std::uint64_t position_ = 0;
};

} // namespace korvane
