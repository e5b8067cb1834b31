// The ZIP writer: local headers, raw deflate, the central directory.

#include "docx_zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();
// zlib counts in uInt; feeding it in slices keeps that true on every platform.
constexpr std::size_t kSliceBytes = 1u << 30;
constexpr std::size_t kOutChunkBytes = 1u << 16;

void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xffff));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t crcOf(std::string_view data) {
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::size_t at = 0; at < data.size(); at += kSliceBytes) {
        auto n = std::min(kSliceBytes, data.size() - at);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::optional<std::string> deflateRaw(std::string_view data) {
    z_stream z{};
    // Negative window bits: raw deflate, which is what a ZIP entry holds.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return std::nullopt;
    std::string out;
    std::size_t at = 0;
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && at < data.size()) {
            auto n = std::min(kSliceBytes, data.size() - at);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
            z.avail_in = static_cast<uInt>(n);
            at += n;
        }
        int flush = at == data.size() ? Z_FINISH : Z_NO_FLUSH;
        auto had = out.size();
        out.resize(had + kOutChunkBytes);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(kOutChunkBytes);
        rc = deflate(&z, flush);
        out.resize(had + (kOutChunkBytes - std::min<std::size_t>(z.avail_out, kOutChunkBytes)));
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

Failure Zip::add(std::string_view name, std::string_view data) {
    if (failed_) return "archive already failed";
    failed_ = true;  // until this entry is written whole
    if (count_ == kMaxEntries) return "too many entries for a ZIP archive";
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) return "entry name too long";
    if (data.size() > kMax32) return "entry too large for a ZIP archive";
    if (out_.size() > kMax32) return "archive too large";
    auto packed = deflateRaw(data);
    if (!packed) return "deflate failed";
    if (packed->size() > kMax32) return "entry too large for a ZIP archive";

    auto offset = static_cast<std::uint32_t>(out_.size());
    auto crc = crcOf(data);
    // The fields local header and central record share; time and date stay 0 (no modification
    // time).
    auto common = [&](std::string& s) {
        put16(s, kVersion);  // version needed to extract
        put16(s, 0);         // flags: sizes known up front, so no data descriptor
        put16(s, kDeflated);
        put16(s, 0);  // time
        put16(s, 0);  // date
        put32(s, crc);
        put32(s, static_cast<std::uint32_t>(packed->size()));
        put32(s, static_cast<std::uint32_t>(data.size()));
        put16(s, static_cast<std::uint16_t>(name.size()));
        put16(s, 0);  // extra field length
    };

    put32(out_, kLocalSig);
    common(out_);
    out_ += name;
    out_ += *packed;

    put32(dir_, kCentralSig);
    put16(dir_, kVersion);  // version made by
    common(dir_);
    put16(dir_, 0);  // comment length
    put16(dir_, 0);  // disk number
    put16(dir_, 0);  // internal attributes
    put32(dir_, 0);  // external attributes
    put32(dir_, offset);
    dir_ += name;

    ++count_;
    failed_ = false;
    return {};
}

Result<std::string> Zip::close() {
    if (failed_) return std::unexpected(Failure("archive already failed"));
    if (out_.size() > kMax32 || dir_.size() > kMax32 || out_.size() + dir_.size() > kMax32)
        return std::unexpected(Failure("archive too large"));
    auto dirAt = static_cast<std::uint32_t>(out_.size());
    auto dirSize = static_cast<std::uint32_t>(dir_.size());
    std::string zip = std::move(out_);
    zip += dir_;
    put32(zip, kEndSig);
    put16(zip, 0);  // this disk
    put16(zip, 0);  // disk of the central directory
    put16(zip, static_cast<std::uint16_t>(count_));
    put16(zip, static_cast<std::uint16_t>(count_));
    put32(zip, dirSize);
    put32(zip, dirAt);
    put16(zip, 0);   // comment length
    failed_ = true;  // closed: nothing more can be added
    return zip;
}
