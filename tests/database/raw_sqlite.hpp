#pragma once
// Direct access to memories.db beside the code under test, to set up files the program would not
// write itself (old schemas, odd values, a held write lock) and to look at what it wrote.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace korvane::testing {

class RawDatabase {
  public:
    RawDatabase() {
        if (sqlite3_open("memories.db", &handle_) != SQLITE_OK) throw_error("open");
    }
    ~RawDatabase() { sqlite3_close_v2(handle_); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Runs one or more statements; returns SQLite's error text, empty on success.
    std::string try_exec(const std::string &sql) {
        char *error = nullptr;
        const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
        std::string message = code == SQLITE_OK ? "" : (error != nullptr ? error : sqlite3_errstr(code));
        sqlite3_free(error);
        return message;
    }

    void exec(const std::string &sql) {
        if (const auto message = try_exec(sql); !message.empty()) throw std::runtime_error(message + " in: " + sql);
    }

    // The first column of the first row, as text ("" when there is no row or it is NULL).
    std::string text(const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) throw_error(sql);
        std::string result;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return result;
    }

    std::int64_t integer(const std::string &sql) { return std::stoll(text(sql)); }

    sqlite3 *handle() const { return handle_; }

  private:
    [[noreturn]] void throw_error(const std::string &what) {
        throw std::runtime_error(what + ": " + (handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory"));
    }

    sqlite3 *handle_ = nullptr;
};

} // namespace korvane::testing
