#pragma once
// Whole-file reads and writes for the files the user keeps beside the program (backups, info.txt).

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace korvane {

// A failed file operation: the system's error number and its description.
struct FileError {
    int code = 0;
    std::string message;
};

// The file's bytes. Every failure is reported: missing, a directory, no permission, a failed read.
tl::expected<std::string, FileError> read_whole_file(const std::string &path);

// Replaces the file with the bytes, or leaves it as it was. The bytes go to a temporary file in the same
// directory, which is flushed to the disk and only then renamed over the target, so a full disk or a
// failed write never destroys what the target held.
tl::expected<void, FileError> replace_file(const std::string &path, std::string_view bytes);

} // namespace korvane
