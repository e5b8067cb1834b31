// Reading the document tree. Values from outside are repaired, never rejected, so null anywhere is
// the field's zero value; only a value of the wrong type, or a number that is not an integer,
// makes the whole tree invalid.

#include <limits>

#include "docx.h"

namespace {

using json::Value;

bool readText(const Value& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool readFlag(const Value& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// Integers only, as long long holds them: a fraction, an exponent or a value past its range is
// invalid, as for every other integer field of a request.
bool readInt(const Value& v, long long& out) {
    if (v.is_null()) return true;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
        out = static_cast<long long>(u);
        return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.get<long long>();
    return true;
}

template <class T, class Read>
bool readList(const Value& v, std::vector<T>& out, Read read) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.clear();
    out.reserve(v.size());
    for (const auto& item : v) {
        T t{};
        if (!read(item, t)) return false;
        out.push_back(std::move(t));
    }
    return true;
}

// One member of a record through `read`; json::field gives nothing for an absent key or a null.
template <class T, class Read>
bool member(const Value& obj, std::string_view key, T& out, Read read) {
    const Value* v = json::field(obj, key);
    return !v || read(*v, out);
}

bool isRecord(const Value& v) { return v.is_object() || v.is_null(); }

bool readRun(const Value& v, DocRun& r) {
    return isRecord(v) && member(v, "text", r.Text, readText) &&
           member(v, "img", r.Img, readText) && member(v, "w", r.W, readInt) &&
           member(v, "h", r.H, readInt) && member(v, "b", r.B, readFlag) &&
           member(v, "color", r.Color, readText) && member(v, "size", r.Size, readInt) &&
           member(v, "ltr", r.Ltr, readFlag);
}

bool readRuns(const Value& v, std::vector<DocRun>& out) { return readList(v, out, readRun); }

bool readCell(const Value& v, DocCell& c) {
    return isRecord(v) &&
           member(v, "paras", c.Paras,
                  [](const Value& p, auto& paras) { return readList(p, paras, readRuns); }) &&
           member(v, "shade", c.Shade, readText);
}

bool readRow(const Value& v, std::vector<DocCell>& out) { return readList(v, out, readCell); }

bool readBlock(const Value& v, DocBlock& b) {
    return isRecord(v) && member(v, "t", b.T, readText) && member(v, "runs", b.Runs, readRuns) &&
           member(v, "align", b.Align, readText) &&
           member(v, "rows", b.Rows,
                  [](const Value& r, auto& rows) { return readList(r, rows, readRow); }) &&
           member(v, "head", b.Head, readFlag) &&
           member(v, "widths", b.Widths,
                  [](const Value& w, auto& ws) { return readList(w, ws, readInt); }) &&
           member(v, "height", b.Height, readInt) && member(v, "border", b.Border, readText) &&
           member(v, "space", b.Space, readInt) && member(v, "keep", b.Keep, readFlag) &&
           member(v, "center", b.Center, readFlag);
}

}  // namespace

std::optional<Doc> readDoc(const json::Value& v) {
    Doc d;
    bool good = isRecord(v) && member(v, "title", d.Title, readText) &&
                member(v, "credit", d.Credit, readText) &&
                member(v, "blocks", d.Blocks,
                       [](const Value& b, auto& blocks) { return readList(b, blocks, readBlock); });
    if (!good) return std::nullopt;
    return d;
}
