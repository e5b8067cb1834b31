// Whole-file reads and crash-safe writes, and the names they use.

#include "files.h"

#include <array>
#include <cstring>
#include <fstream>

#include "platform.h"

namespace {

// A chain of 39 links still resolves; after following a 40th, writtenPath gives up without looking
// where it led, so a loop of links ends too.
inline constexpr int kLinkHops = 40;  // as the system allows

}  // namespace

// "report" and ".pdf" give "report.pdf" for n = 1 and "report (2).pdf" for n = 2.
fs::path numberedPath(const fs::path& dir, std::string_view base, std::string_view ext, int n) {
    std::string name(base);
    if (n > 1) name += " (" + std::to_string(n) + ")";
    name += ext;
    return dir / platform::u8path(name);
}

// The link itself is looked at, not its target, so a dangling link counts as taken.
bool nothingAt(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t front, std::size_t spare) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // Without a size the first read takes nothing and the loop below reads it all.
    if (ec) size = 0;
    // Read straight into the string: a data file can be tens of megabytes. Room to spare costs
    // nothing until written.
    bytes.reserve(front + size + spare);
    // The new bytes start out uninitialised, hence the memset; returning the count really read
    // cuts the string when the file has shrunk.
    bytes.resize_and_overwrite(front + size, [&](char* p, std::size_t) {
        std::memset(p, 0, front);
        in.read(p + front, static_cast<std::streamsize>(size));
        return front + static_cast<std::size_t>(in.gcount());
    });
    // The file may have grown since its size was asked.
    std::array<char, 1 << 16> more;
    while (in) {
        in.read(more.data(), more.size());
        bytes.append(more.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit, so only badbit tells a real read error.
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<fs::path> tempName(const fs::path& path, std::string_view suffix) {
    auto bytes = platform::randomBytes(kTempDigits / 2);
    if (!bytes) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = platform::u8string(path.filename()) + ".";
    for (unsigned char b : *bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    name += suffix;
    return path.parent_path() / platform::u8path(name);
}

std::optional<fs::path> writtenPath(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < kLinkHops; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        // A relative target counts from the link's own folder: /a/x leading to ../b/y gives /b/y.
        p = (to.is_absolute() ? to : p.parent_path() / to).lexically_normal();
    }
    return std::nullopt;
}

Failure writeFileSafe(const fs::path& path, std::string_view bytes, bool ownerOnly) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
    // The temporary name is built beside the link's end, so the rename stays within one folder.
    auto target = writtenPath(path);
    if (!target) return std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    Failure err;
    for (int n = 0; n < kTempTries; ++n) {
        auto tmp = tempName(*target, ".tmp");
        if (!tmp) return "no random bytes for a temporary name";
        err = platform::createExclusive(*tmp, bytes, true, ownerOnly);
        // Only a taken name is worth another try; when every try is taken, the last such failure
        // is returned.
        if (err.is(Failure::Kind::Taken)) continue;
        if (err) return err;
        err = platform::replaceFile(*tmp, *target);
        if (err) fs::remove(*tmp, ec);
        return err;
    }
    return err;
}

std::optional<fs::path> freePath(const fs::path& dir, std::string_view base, std::string_view ext) {
    // Nothing is reserved here: another process can take the name before the caller creates it.
    for (int n = 1; n <= kFreePathTries; ++n) {
        fs::path path = numberedPath(dir, base, ext, n);
        if (nothingAt(path)) return path;
    }
    return std::nullopt;
}
