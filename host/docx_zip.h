#pragma once
// The ZIP container of a Word package, written into memory: every entry deflated (zlib, raw
// deflate), stored without modification time. No ZIP64: an archive that would need it (more than
// 65,535 entries, or an entry or the whole past 4 GiB) is an error, far beyond any document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

// Raw deflate of data (no zlib or gzip wrapper); nullopt when zlib fails.
std::optional<std::string> deflateRaw(std::string_view data);

class Zip {
public:
    // Appends one entry; an error text when it cannot, after which the archive is unusable.
    Failure add(std::string_view name, std::string_view data);
    // The central directory and its end record written after the entries: the archive's bytes.
    Result<std::string> close();

private:
    std::string out_;
    std::string dir_;  // central directory records, in entry order
    std::uint32_t count_ = 0;
    bool failed_ = false;
};
