#pragma once
// Files read whole and written whole, and the names beside them: temporary ones, and the first
// free one of a series. What the stored ledger and the platform's own files (the desktop entries,
// the icon) are written with; it knows nothing of the ledger or the routes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

namespace fs = std::filesystem;

// The whole content of a file, after `front` zero bytes, in a string with room for `spare` more
// bytes behind it; nullopt when it cannot be opened or read.
std::optional<std::string> readFile(const fs::path& path, std::size_t front = 0,
                                    std::size_t spare = 0);

// Writes a stored file whole: the folders above it created, a new temporary file of a unique name
// beside it created exclusively (a link planted there is never followed) and flushed to stable
// storage, then renamed over the file and the rename made durable. A reader finds the whole old
// file or the whole new one, after a crash or a power cut too. A file that is a symbolic link (a
// ledger kept in a synced folder) is written where the link leads, and the link stays. The system's
// error text on failure. `ownerOnly`: the file is readable by the user alone from the first moment.
Failure writeFileSafe(const fs::path& path, std::string_view bytes, bool ownerOnly = false);
// Where writeFileSafe writes path: the end of the chain of links at path, or path itself; nullopt
// for a chain that never ends.
std::optional<fs::path> writtenPath(const fs::path& path);

// A name for a temporary file beside path: path's own name, "." and 16 random hexadecimal digits,
// then suffix. nullopt when the system gives no random bytes.
inline constexpr std::size_t kTempDigits = 16;
inline constexpr int kTempTries = 8;  // names tried when one is taken
std::optional<fs::path> tempName(const fs::path& path, std::string_view suffix);

// dir / (base + ext) for n = 1, dir / (base + " (n)" + ext) after.
fs::path numberedPath(const fs::path& dir, std::string_view base, std::string_view ext, int n);
// Whether a check finds nothing at p: anything else, a failed check included, leaves the name
// taken.
bool nothingAt(const fs::path& p);
// The first name in dir, base + ext, then base + " (2)" + ext and on, that nothing bears; nullopt
// when kFreePathTries numbers were all taken or could not be checked.
inline constexpr int kFreePathTries = 10'000;
std::optional<fs::path> freePath(const fs::path& dir, std::string_view base, std::string_view ext);
