// The record operations of a save, their lines, and the fold of every computer's operations.

#include "sync_fold.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace fold {

// ---------------------------------------------------------------------------------------------
// Text of values, to the byte what the window's JSON.stringify writes, so that a record the fold
// writes is the very text the window would have saved.
namespace {

void putString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        json::putEscape(out, c);
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// A number as the page's engine writes it: the shortest digits that read back the same, laid out
// as Number.prototype.toString lays them.
void putNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (d == 0) {
        out += '0';
        return;
    }
    if (d < 0) {
        out += '-';
        d = -d;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, r.ptr - buf);
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    int k = static_cast<int>(digits.size()), n = exp + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(n - k, '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, n);
        out += '.';
        out.append(digits, n);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(-n, '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
}

void put(std::string& out, const json::Value& v) {
    using T = json::Value::value_t;
    switch (v.type()) {
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case T::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case T::number_float:
            putNumber(out, v.get<double>());
            return;
        case T::string:
            putString(out, v.get_ref<const std::string&>());
            return;
        case T::array: {
            out += '[';
            bool first = true;
            for (auto& e : v) {
                if (!first) out += ',';
                first = false;
                put(out, e);
            }
            out += ']';
            return;
        }
        case T::object: {
            out += '{';
            bool first = true;
            for (auto& [k, e] : v.items()) {
                if (!first) out += ',';
                first = false;
                putString(out, k);
                out += ':';
                put(out, e);
            }
            out += '}';
            return;
        }
        default:
            out += "null";
    }
}

std::string text(const json::Value& v) {
    std::string out;
    put(out, v);
    return out;
}

// Where a key a record lacks goes: after the last key, from the end, that sorts before it. Adding
// keys this way gives one order whatever order they come in.
std::size_t placeFor(const std::vector<std::string_view>& keys, std::string_view key) {
    std::size_t p = keys.size();
    while (p > 0 && keys[p - 1] > key) --p;
    return p;
}

// Sets obj[key] = value: in place when obj has the key, else where placeFor puts it.
void setField(json::Value& obj, const std::string& key, const json::Value& value) {
    auto it = obj.find(key);
    if (it != obj.end()) {
        *it = value;
        return;
    }
    std::vector<std::string_view> keys;
    for (auto& [k, v] : obj.items()) keys.push_back(k);
    std::size_t p = placeFor(keys, key);
    if (p == keys.size()) {
        obj[key] = value;
        return;
    }
    json::Value out = json::Value::object();
    std::size_t i = 0;
    for (auto& [k, v] : obj.items()) {
        if (i++ == p) out[key] = value;
        out[k] = std::move(v);
    }
    obj = std::move(out);
}

// The keys of obj in `order` first, in its order, then the others each where placeFor puts it:
// one order for one key set, whatever order obj had them in.
std::vector<std::string> arranged(const std::vector<std::string>& keys, const json::Value& order) {
    std::set<std::string> have(keys.begin(), keys.end());
    std::vector<std::string> out;
    std::set<std::string> placed;
    if (order.is_array())
        for (auto& k : order)
            if (k.is_string() && have.contains(k.get<std::string>()) &&
                placed.insert(k.get<std::string>()).second)
                out.push_back(k.get<std::string>());
    for (auto& k : keys) {
        if (placed.contains(k)) continue;
        std::vector<std::string_view> view(out.begin(), out.end());
        out.insert(out.begin() + placeFor(view, k), k);
    }
    return out;
}

void arrange(json::Value& obj, const json::Value& order) {
    std::vector<std::string> keys;
    for (auto& [k, v] : obj.items()) keys.push_back(k);
    auto want = arranged(keys, order);
    if (want == keys) return;
    json::Value out = json::Value::object();
    for (auto& k : want) out[k] = std::move(obj[k]);
    obj = std::move(out);
}

// ---------------------------------------------------------------------------------------------
// The document's parts, found without building trees.

struct Part {
    std::string key;
    std::string_view raw;
    std::size_t at = 0;  // where its key begins in the document
};

bool isObjectText(std::string_view text) {
    std::size_t p = text.find_first_not_of(" \t\r\n");
    return p != std::string_view::npos && text[p] == '{';
}

inline bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// From just after a string's opening quote, its closing quote, eight bytes at a time past plain
// text; nullptr when the text ends first.
const char* stringEnd(const char* p, const char* end) {
    while (true) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            auto has = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
            std::uint64_t hit = has(w ^ (ones * '"')) | has(w ^ (ones * '\\'));
            if (hit) {
                p += std::countr_zero(hit) / 8;
                break;
            }
            p += 8;
        }
        while (p < end && *p != '"' && *p != '\\') ++p;
        if (p >= end) return nullptr;
        if (*p == '"') return p;
        p += 2;  // an escape and the byte it escapes
    }
}

// From p (just after an array's '[', or after one of its elements), its elements up to the closing
// ']'. stop(q) is asked at each element's first byte and ends the walk there when it answers true.
// Gives where the walk ended (the ']' or the element stop took), or nullptr for text that is not
// the rest of an array. A walk of the bytes that passes over strings eight bytes at a time: the
// largest ledger's entries split in about twenty milliseconds.
template <class Stop>
const char* split(const char* p, const char* end, std::vector<std::string_view>& out, Stop stop,
                  bool afterElement = false) {
    int depth = 0;
    const char* start = nullptr;
    enum { kOpen, kAfter, kNeed } at = afterElement ? kAfter : kOpen;  // where commas may go
    auto close = [&](const char* stopByte) {
        const char* e = stopByte;
        while (e > start && space(e[-1])) --e;
        out.emplace_back(start, e - start);
        start = nullptr;
        at = kAfter;
    };
    for (; p < end; ++p) {
        char c = *p;
        if (space(c)) continue;
        if (!start && c != ']' && c != ',') {
            if (at == kAfter) return nullptr;  // two elements without a comma between
            if (stop(p)) return p;
            start = p;
        }
        switch (c) {
            case '"':
                p = stringEnd(p + 1, end);
                if (!p) return nullptr;
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
                --depth;
                break;
            case ']':
                if (depth-- == 0) {
                    if (start)
                        close(p);
                    else if (at == kNeed)
                        return nullptr;
                    return p;
                }
                break;
            case ',':
                if (depth == 0) {
                    if (start)
                        close(p);
                    else if (at != kAfter)
                        return nullptr;
                    at = kNeed;
                }
                break;
            default:
                break;
        }
    }
    return nullptr;
}

// The elements of an array text of a well-formed document; empty for any other value.
std::vector<std::string_view> elements(std::string_view raw) {
    std::vector<std::string_view> out;
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end && space(*p)) ++p;
    if (p == end || *p != '[') return out;
    out.reserve(raw.size() / 128);
    if (!split(p + 1, end, out, [](const char*) { return false; })) out.clear();
    return out;
}

// A record's id: read straight off the text when it begins {"id":"..." without escapes (as the
// window writes every record), else through its members, decoded into `owned`. Empty when it has
// no text id.
std::string_view recordId(std::string_view rec, std::deque<std::string>& owned) {
    constexpr std::string_view head = "{\"id\":\"";
    if (rec.starts_with(head)) {
        std::size_t end = rec.find('"', head.size());
        if (end != std::string_view::npos &&
            rec.substr(head.size(), end - head.size()).find('\\') == std::string_view::npos)
            return rec.substr(head.size(), end - head.size());
    }
    if (rec.empty() || rec[0] != '{') return {};
    std::string_view id;
    for (auto& m : json::members(rec))
        if (m.key == "id") {
            auto v = json::parse(m.value);
            if (v.is_string()) {
                owned.push_back(v.get<std::string>());
                id = owned.back();
            } else {
                id = {};
            }
        }
    return id;
}

// A top-level value is a table when it is a list, empty or beginning with a record with an id;
// records in it without one are carried as they are.
bool isTable(std::string_view raw) {
    std::size_t p = raw.find_first_not_of(" \t\r\n");
    if (p == std::string_view::npos || raw[p] != '[') return false;
    p = raw.find_first_not_of(" \t\r\n", p + 1);
    if (p == std::string_view::npos) return false;
    if (raw[p] == ']') return true;
    if (raw[p] != '{') return false;
    auto first = json::firstValue(raw.substr(p));
    std::deque<std::string> owned;
    return first && !recordId(*first, owned).empty();
}

// A document read in one walk: its top-level parts in order (of keys that repeat, the last, in
// the first one's place), and of each list its elements.
struct Doc {
    std::vector<Part> parts;
    std::map<std::string, std::vector<std::string_view>> lists;
};

// The members of the top-level object from p (at a key, at the ',' or white space before one, or
// at the closing '}') into doc, up to that '}' (given back) or a key stop(q) takes (given back).
// list(key, q, elems) may split a list value at q its own way, giving its end, or nullptr to
// leave it to the walk. check: every value walked is checked whole. nullptr for broken text.
template <class Stop, class List>
const char* walkMembers(std::string_view text, const char* p, Doc& doc, bool check, Stop stop,
                        List list, bool afterMember = false) {
    const char* end = text.data() + text.size();
    enum { kOpen, kAfter, kNeed } at = afterMember ? kAfter : kOpen;  // where commas may go
    auto skip = [&] {
        while (p < end && space(*p)) ++p;
    };
    while (true) {
        skip();
        if (p < end && *p == ',') {
            if (at != kAfter) return nullptr;
            at = kNeed;
            ++p;
            skip();
        }
        if (p >= end) return nullptr;
        if (*p == '}') return at == kNeed ? nullptr : p;
        if (*p != '"' || at == kAfter) return nullptr;
        if (stop(p)) return p;
        const char* keyAt = p;
        const char* q = stringEnd(p + 1, end);
        if (!q) return nullptr;
        std::string key(p + 1, q);
        if (key.find('\\') != std::string::npos) {
            auto v = json::parse(std::string_view(p, q + 1 - p));
            if (!v.is_string()) return nullptr;
            key = v.get<std::string>();
        }
        p = q + 1;
        while (p < end && space(*p)) ++p;
        if (p >= end || *p != ':') return nullptr;
        ++p;
        while (p < end && space(*p)) ++p;
        if (p >= end) return nullptr;
        const char* valueAt = p;
        std::vector<std::string_view> elems;
        bool isList = *p == '[';
        if (isList) {
            const char* close = list(key, p, elems);
            if (!close) {
                elems.clear();
                close = split(p + 1, end, elems, [](const char*) { return false; });
                if (!close) return nullptr;
                ++close;
                if (check)
                    for (auto e : elems)
                        if (!json::wholeValue(e)) return nullptr;
            }
            p = close;
        } else {
            auto v = json::firstValue(std::string_view(p, end - p));
            if (!v) return nullptr;
            p = v->data() + v->size();
        }
        Part part{key, std::string_view(valueAt, p - valueAt), std::size_t(keyAt - text.data())};
        auto was = std::ranges::find(doc.parts, key, &Part::key);
        if (was != doc.parts.end())
            was->raw = part.raw;
        else
            doc.parts.push_back(std::move(part));
        if (isList)
            doc.lists[key] = std::move(elems);
        else
            doc.lists.erase(key);
        at = kAfter;
    }
}

auto never = [](const char*) { return false; };
auto noList = [](const std::string&, const char*, std::vector<std::string_view>&) {
    return static_cast<const char*>(nullptr);
};

// The whole document; nullopt when the text is not one JSON object. Without check, a text the
// host wrote or checked itself: its structure is walked, the grammar inside values is not.
std::optional<Doc> readDoc(std::string_view text, bool check) {
    if (check && !json::wholeValue(text)) return std::nullopt;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && space(*p)) ++p;
    if (p == end || *p != '{') return std::nullopt;
    Doc doc;
    const char* close = walkMembers(text, p + 1, doc, false, never, noList);
    if (!close) return std::nullopt;
    for (++close; close < end; ++close)
        if (!space(*close)) return std::nullopt;
    return doc;
}

bool local(std::string_view key) { return key == "cur"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Clocks.

std::string Hlc::text() const {
    return std::to_string(wall) + "." + std::to_string(count) + "." + computer;
}

std::optional<Hlc> Hlc::parse(std::string_view t) {
    Hlc h;
    std::size_t a = t.find('.');
    if (a == std::string_view::npos) return std::nullopt;
    std::size_t b = t.find('.', a + 1);
    if (b == std::string_view::npos || b + 1 >= t.size()) return std::nullopt;
    auto r1 = std::from_chars(t.data(), t.data() + a, h.wall);
    auto r2 = std::from_chars(t.data() + a + 1, t.data() + b, h.count);
    if (r1.ec != std::errc() || r1.ptr != t.data() + a || r2.ec != std::errc() ||
        r2.ptr != t.data() + b || h.wall < 0)
        return std::nullopt;
    h.computer = std::string(t.substr(b + 1));
    return h;
}

Clock::Clock(std::string computer, Hlc last) : computer_(std::move(computer)), last_(last) {
    last_.computer = computer_;
}

Hlc Clock::tick(std::int64_t nowMs) {
    if (nowMs > last_.wall) {
        last_.wall = nowMs;
        last_.count = 0;
    } else {
        ++last_.count;
    }
    return last_;
}

bool Clock::receive(const Hlc& seen, std::int64_t nowMs) {
    if (std::pair(seen.wall, seen.count) > std::pair(last_.wall, last_.count)) {
        last_.wall = seen.wall;
        last_.count = seen.count;
    }
    return seen.wall - nowMs > kFarMs;
}

// ---------------------------------------------------------------------------------------------
// Lines.

namespace {

// A whole number of at least 0, however the reader typed it.
bool count(const json::Value& v, std::uint64_t& out) {
    if (v.is_number_unsigned())
        out = v.get<std::uint64_t>();
    else if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    else
        return false;
    return true;
}

const char* kindName(Op::Kind k) {
    return k == Op::Kind::Make ? "make" : k == Op::Kind::Drop ? "drop" : "edit";
}

json::Value seenJson(const std::vector<std::pair<std::string, std::uint64_t>>& seen) {
    json::Value s = json::Value::object();
    for (auto& [c, n] : seen) s[c] = n;
    return s;
}

bool seenOf(const json::Value& v, std::vector<std::pair<std::string, std::uint64_t>>& out) {
    if (!v.is_object()) return false;
    out.clear();
    for (auto& [c, n] : v.items()) {
        std::uint64_t k = 0;
        if (!count(n, k)) return false;
        out.emplace_back(c, k);
    }
    std::ranges::sort(out);
    return true;
}

}  // namespace

std::string toLine(const Op& op) {
    json::Value v = json::Value::object();
    v["t"] = op.table;
    v["i"] = op.id;
    v["k"] = kindName(op.kind);
    v["c"] = op.clock.text();
    v["n"] = op.seq;
    v["a"] = op.at;
    v["s"] = seenJson(op.seen);
    json::Value f = json::Value::object();
    for (auto& x : op.fields) f[x.name] = x.value;
    v["f"] = std::move(f);
    if (!op.order.empty()) v["o"] = op.order;
    return text(v);
}

std::optional<Op> fromLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!json::wholeValue(line)) return std::nullopt;
    json::Value v = json::parse(line);
    if (!v.is_object()) return std::nullopt;
    auto str = [&](const char* k) -> const std::string* {
        auto it = v.find(k);
        return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    Op op;
    auto t = str("t"), i = str("i"), k = str("k"), c = str("c");
    if (!t || !i || !k || !c) return std::nullopt;
    op.table = *t;
    op.id = *i;
    if (*k == "make")
        op.kind = Op::Kind::Make;
    else if (*k == "edit")
        op.kind = Op::Kind::Edit;
    else if (*k == "drop")
        op.kind = Op::Kind::Drop;
    else
        return std::nullopt;
    auto clock = Hlc::parse(*c);
    if (!clock) return std::nullopt;
    op.clock = *clock;
    auto n = v.find("n"), a = v.find("a"), s = v.find("s"), f = v.find("f");
    if (n == v.end() || !count(*n, op.seq) || op.seq == 0) return std::nullopt;
    if (a == v.end() || !a->is_number_integer()) return std::nullopt;
    op.at = a->get<std::int64_t>();
    if (s == v.end() || !seenOf(*s, op.seen)) return std::nullopt;
    if (f == v.end() || !f->is_object()) return std::nullopt;
    for (auto& [name, value] : f->items()) op.fields.push_back({name, value});
    if (auto o = v.find("o"); o != v.end()) {
        if (!o->is_array()) return std::nullopt;
        for (auto& k : *o) {
            if (!k.is_string()) return std::nullopt;
            op.order.push_back(k.get<std::string>());
        }
    }
    if ((op.table == "settings" || op.table.empty()) &&
        (op.kind != Op::Kind::Edit || !op.id.empty()))
        return std::nullopt;
    return op;
}

std::string toLines(std::span<const Op> ops) {
    std::string out;
    for (auto& op : ops) {
        out += toLine(op);
        out += '\n';
    }
    return out;
}

std::vector<Op> fromLines(std::string_view text, std::size_t* bad) {
    std::vector<Op> out;
    std::size_t wrong = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.find_first_not_of(" \r\t") == std::string_view::npos) continue;
        if (auto op = fromLine(line))
            out.push_back(std::move(*op));
        else
            ++wrong;
    }
    if (bad) *bad = wrong;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Receipt series.

std::string recField(int slot) { return slot == 0 ? "rec" : "rec" + std::to_string(slot); }

std::string slotMark(int slot) {
    // The letters after alef, in UTF-8, each followed by a hyphen.
    static const char* marks[] = {"", "ב-", "ג-", "ד-", "ה-", "ו-", "ז-", "ח-", "ט-", "י-"};
    return slot >= 0 && slot < kSlots ? marks[slot] : "";
}

int recSlot(std::string_view field) {
    if (field == "rec") return 0;
    if (field.size() == 4 && field.starts_with("rec") && field[3] >= '1' && field[3] <= '9')
        return field[3] - '0';
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The state.

namespace {

using Seen = std::vector<std::pair<std::string, std::uint64_t>>;

std::uint64_t seenOf(const Seen& s, const std::string& c) {
    auto it = std::ranges::lower_bound(s, c, {}, &std::pair<std::string, std::uint64_t>::first);
    return it != s.end() && it->first == c ? it->second : 0;
}

// One write of a field, or one Make (value true) or Drop (false) of a record.
struct Write {
    Hlc clock;
    std::uint64_t seq = 0;
    std::int64_t at = 0;
    Seen seen;
    json::Value value;
};

// x had seen y when its computer made it.
bool saw(const Write& x, const Write& y) {
    if (x.clock.computer == y.clock.computer) return x.seq > y.seq;
    return seenOf(x.seen, y.clock.computer) >= y.seq;
}

// Writes of which none had seen another: a new one joins unless one of them had seen it, and
// puts out those it had seen. The same set of writes gives the same antichain in any order.
void join(std::vector<Write>& set, const Write& w) {
    for (auto& x : set)
        if ((x.clock == w.clock && x.seq == w.seq) || saw(x, w)) return;
    std::erase_if(set, [&](const Write& x) { return saw(w, x); });
    set.push_back(w);
    std::ranges::sort(set, [](const Write& a, const Write& b) { return a.clock > b.clock; });
}

struct Rec {
    std::map<std::string, std::vector<Write>> fields;  // per field, its writes not yet settled
    std::vector<Write> life;                           // Makes and Drops not yet settled
    std::vector<Write> order;                          // the key orders not yet settled
    std::optional<json::Value> kept;                   // a deleted record's content
    // The clock of a forgotten winner, so that a late write of a computer that had not seen it
    // (one that joined from an older snapshot) is still ordered by clock, and listed when it
    // clashes: `base` the Make that wrote the record, `floors` the fields won since by another
    // write, `orderFloor` likewise the key order. A forgotten write never saw an op folded after
    // it was forgotten, so its `seen` is not kept.
    std::optional<Write> base;
    std::map<std::string, Write> floors;
    std::optional<Write> orderFloor;
    // A donation receipt: `issue` the write that gave it its number, once every computer has
    // folded it kept as its clock only, and not at all when it is the record's Make (`base`);
    // `refused` per field ("" the record's deletion) the changes of it
    // that were not taken, until a write of its number (the same number again) that had seen
    // them; `receipt` its number, for that write.
    std::optional<Write> issue;
    std::map<std::string, std::vector<Write>> refused;
    json::Value receipt;
    // A record whose deletion was not taken: placed by the earliest such deletion's clock, on
    // every computer alike (the computer that deleted it no longer knows its place, nor, once the
    // deletion had put out its Make, the Make's clock).
    std::optional<Hlc> revived;
    std::optional<Hlc> dropAt;  // of an entry, the earliest deletion folded, taken or not

    // The forgotten winner of a field whose writes are all settled, its value the record's.
    std::optional<Write> floorOf(const std::string& f, const json::Value& tree) const {
        std::optional<Write> w;
        if (auto it = floors.find(f); it != floors.end())
            w = it->second;
        else if (base && tree.contains(f))
            w = base;
        if (w) w->value = tree.contains(f) ? tree[f] : json::Value();
        return w;
    }
    bool remembers() const { return base || !floors.empty() || orderFloor || revived || dropAt; }

    // The refused changes no write of the receipt's number had seen since, by field.
    std::vector<std::pair<std::string, const Write*>> notTaken() const {
        std::vector<std::pair<std::string, const Write*>> out;
        auto acks = fields.find("drec");
        for (auto& [f, ws] : refused)
            for (auto& w : ws)
                if (acks == fields.end() ||
                    std::ranges::none_of(acks->second, [&](const Write& a) { return saw(a, w); }))
                    out.emplace_back(f, &w);
        return out;
    }

    bool dead() const {
        return std::ranges::any_of(life, [](const Write& w) { return !w.value.get<bool>(); });
    }
    // The forgotten Make stands until a Make that had seen it comes.
    bool baseStands() const {
        return base && std::ranges::none_of(life, [&](const Write& w) { return saw(w, *base); });
    }
    // The clock the record is placed by: its earliest Make still standing, the forgotten one
    // among them, so that a record is placed alike whether its Make is still kept or not.
    std::optional<Hlc> made() const {
        if (dead()) return std::nullopt;
        std::optional<Hlc> m;
        if (baseStands()) m = base->clock;
        for (auto& w : life)
            if (w.value.get<bool>() && (!m || w.clock < *m)) m = w.clock;
        return revived ? revived : m;
    }
};

using Key = std::pair<std::string, std::string>;  // table, id

}  // namespace

struct State::Impl {
    std::map<std::string, std::uint64_t> folded;                 // per computer, all ops up to
    std::map<std::string, std::map<std::uint64_t, Seen>> ahead;  // folded past `folded`
    std::map<std::string, Seen> seenBy;  // per computer, the `seen` of its op at `folded`
    std::set<std::string> known;         // computers met, with ops or without
    Hlc top;
    std::map<Key, Rec> recs;
    // Read off recs, so that a fold walks only what it may change: the records with writes still
    // kept (every other one holds its forgotten winners only), and per table a clock at or past
    // the one every record is placed by.
    std::set<Key> active;
    std::map<std::string, Hlc> madeTop;

    Rec& touch(const Key& k) {
        active.insert(k);
        return recs[k];
    }
    static bool inert(const Rec& r) {
        return r.life.empty() && r.order.empty() && r.fields.empty() && !r.kept &&
               (!r.issue || r.issue->seen.empty()) && r.refused.empty();
    }
    void placedBy(const std::string& table, const std::optional<Hlc>& made) {
        if (!made) return;
        auto [it, fresh] = madeTop.try_emplace(table, *made);
        if (!fresh && it->second < *made) it->second = *made;
    }
    void index() {
        active.clear();
        madeTop.clear();
        for (auto& [key, r] : recs) {
            if (!inert(r)) active.insert(key);
            placedBy(key.first, r.made());
        }
    }

    bool has(const std::string& c, std::uint64_t seq) const {
        auto f = folded.find(c);
        if (f != folded.end() && seq <= f->second) return true;
        auto a = ahead.find(c);
        return a != ahead.end() && a->second.contains(seq);
    }

    std::uint64_t foldedOf(const std::string& c) const {
        auto f = folded.find(c);
        return f == folded.end() ? 0 : f->second;
    }

    // Moves `folded` on over ops whose own `seen` it covers, so that having folded a computer to
    // n means having folded everything its first n ops had seen.
    void advance() {
        for (bool moved = true; moved;) {
            moved = false;
            for (auto& [c, pend] : ahead) {
                auto& at = folded[c];
                for (auto it = pend.begin(); it != pend.end() && it->first == at + 1;) {
                    const std::string& computer = c;  // a lambda takes no structured binding
                    bool covered = std::ranges::all_of(it->second, [&](auto& s) {
                        return s.first == computer || foldedOf(s.first) >= s.second;
                    });
                    if (!covered) break;
                    at = it->first;
                    seenBy[c] = std::move(it->second);
                    it = pend.erase(it);
                    moved = true;
                }
            }
        }
        std::erase_if(ahead, [](auto& p) { return p.second.empty(); });
    }

    std::vector<std::string> computers() const {
        std::set<std::string> all = known;
        for (auto& [c, n] : folded) all.insert(c);
        for (auto& [c, n] : ahead) all.insert(c);
        return {all.begin(), all.end()};
    }

    // Every computer has folded w: any op still to come had seen it.
    bool stable(const Write& w, const std::vector<std::string>& all) const {
        const std::string& c = w.clock.computer;
        if (foldedOf(c) < w.seq) return false;
        for (auto& y : all) {
            if (y == c) continue;
            auto s = seenBy.find(y);
            if (s == seenBy.end() || seenOf(s->second, c) < w.seq) return false;
        }
        return true;
    }

    static Write mark(const Write& w) {
        Write m;
        m.clock = w.clock;
        m.seq = w.seq;
        m.at = w.at;
        return m;
    }

    void prune() {
        auto all = computers();
        auto settled = [&](const std::vector<Write>& ws) {
            return std::ranges::all_of(ws, [&](const Write& w) { return stable(w, all); });
        };
        for (auto at = active.begin(); at != active.end();) {
            auto it = recs.find(*at);
            if (it == recs.end()) {
                at = active.erase(at);
                continue;
            }
            Rec& r = it->second;
            // A receipt's refusals settled by a write of its number, and its issue once no op
            // still to come can have been seen by it.
            if (!r.refused.empty()) {
                auto keep = r.notTaken();
                std::map<std::string, std::vector<Write>> left;
                for (auto& [f, w] : keep) left[f].push_back(*w);
                r.refused = std::move(left);
                if (r.refused.empty()) r.receipt = json::Value();
            }
            if (r.issue && !r.issue->seen.empty() && stable(*r.issue, all)) {
                if (r.base && r.base->clock == r.issue->clock)
                    r.issue.reset();
                else
                    r.issue = mark(*r.issue);
            }
            // A deleted record stays, its deletion and content with it: a computer that joins
            // later may still send a change it had not seen the deletion of.
            bool dead = r.dead();
            if (!dead || (!hasChanges(r) && settled(r.life))) {
                if (!dead && !r.life.empty() && settled(r.life)) {
                    // The Make kept is the one the record is placed by.
                    const Write* make = nullptr;
                    for (auto& w : r.life)
                        if (w.value.get<bool>() && (!make || w.clock < make->clock)) make = &w;
                    if (make && !(r.baseStands() && r.base->clock < make->clock))
                        r.base = mark(*make);
                    r.life.clear();
                }
                auto byBase = [&](const Write& w) { return r.base && r.base->clock == w.clock; };
                if (r.order.size() == 1 && settled(r.order)) {
                    if (byBase(r.order[0]))
                        r.orderFloor.reset();
                    else
                        r.orderFloor = mark(r.order[0]);
                    r.order.clear();
                }
                std::erase_if(r.fields, [&](auto& f) {
                    if (f.second.size() != 1 || !settled(f.second)) return false;
                    if (byBase(f.second[0]))
                        r.floors.erase(f.first);
                    else
                        r.floors[f.first] = mark(f.second[0]);
                    return true;
                });
            }
            if (inert(r)) {
                if (!r.remembers()) recs.erase(it);
                at = active.erase(at);
            } else {
                ++at;
            }
        }
    }

    // The changes of a deleted record that no deletion had seen, by field: those standing, and
    // the forgotten winners of the fields with none.
    static std::vector<std::pair<std::string, Write>> changes(const Rec& r) {
        std::vector<std::pair<std::string, Write>> out;
        auto unseen = [&](const Write& w) {
            return std::ranges::none_of(
                r.life, [&](const Write& d) { return !d.value.get<bool>() && saw(d, w); });
        };
        for (auto& [f, ws] : r.fields)
            for (auto& w : ws)
                if (unseen(w)) out.emplace_back(f, w);
        if (r.kept && r.kept->is_object())
            for (auto& [f, v] : r.kept->items()) {
                if (f == "id") continue;
                if (auto it = r.fields.find(f); it != r.fields.end() && !it->second.empty())
                    continue;
                if (auto w = r.floorOf(f, *r.kept); w && unseen(*w)) out.emplace_back(f, *w);
            }
        return out;
    }
    static bool hasChanges(const Rec& r) { return !changes(r).empty(); }
};

State::State() : impl_(new Impl) {}
State::~State() { delete impl_; }
State::State(const State& o) : impl_(new Impl(*o.impl_)) {}
State& State::operator=(const State& o) {
    if (this != &o) *impl_ = *o.impl_;
    return *this;
}
State::State(State&& o) noexcept : impl_(o.impl_) { o.impl_ = new Impl; }
State& State::operator=(State&& o) noexcept {
    std::swap(impl_, o.impl_);
    return *this;
}

std::map<std::string, std::uint64_t> State::folded() const { return impl_->folded; }

std::map<std::string, std::uint64_t> State::stable() const {
    std::map<std::string, std::uint64_t> out;
    auto all = impl_->computers();
    for (auto& c : all) {
        std::uint64_t n = impl_->foldedOf(c);
        for (auto& y : all) {
            if (y == c) continue;
            auto s = impl_->seenBy.find(y);
            n = std::min(n, s == impl_->seenBy.end() ? 0 : seenOf(s->second, c));
        }
        out[c] = n;
    }
    return out;
}

std::uint64_t State::last(const std::string& computer) const {
    std::uint64_t n = impl_->foldedOf(computer);
    auto a = impl_->ahead.find(computer);
    if (a != impl_->ahead.end() && !a->second.empty()) n = std::max(n, a->second.rbegin()->first);
    return n;
}

Hlc State::top() const { return impl_->top; }

void State::meet(const std::string& computer) { impl_->known.insert(computer); }

bool State::has(const Op& op) const { return impl_->has(op.clock.computer, op.seq); }

namespace {

Version versionOf(const Write& w, bool dropped) {
    Version v;
    v.value = dropped ? json::Value() : w.value;
    v.dropped = dropped;
    v.clock = w.clock;
    v.at = w.at;
    return v;
}

}  // namespace

std::vector<ReviewItem> State::review() const {
    std::vector<ReviewItem> out;
    for (auto& key : impl_->active) {
        auto found = impl_->recs.find(key);
        if (found == impl_->recs.end()) continue;
        const Rec& r = found->second;
        if (auto left = r.notTaken(); !left.empty()) {
            ReviewItem item;
            item.kind = ReviewItem::Kind::Receipt;
            item.table = key.first;
            item.id = key.second;
            item.record = json::Value{{"drec", r.receipt}};
            // One version per op not taken: its fields together.
            std::map<std::pair<std::string, std::uint64_t>, std::size_t> byOp;
            for (auto& [f, w] : left) {
                auto k = std::pair(w->clock.computer, w->seq);
                auto [it, fresh] = byOp.emplace(k, item.values.size());
                if (fresh) {
                    Version v = versionOf(*w, f.empty());
                    if (!f.empty()) v.value = json::Value::object();
                    item.values.push_back(std::move(v));
                }
                if (!f.empty()) item.values[it->second].value[f] = w->value;
            }
            std::ranges::sort(item.values,
                              [](const Version& a, const Version& b) { return a.clock > b.clock; });
            out.push_back(std::move(item));
        }
        if (r.dead()) {
            auto ch = Impl::changes(r);
            if (ch.empty()) continue;
            ReviewItem item;
            item.kind = ReviewItem::Kind::Deleted;
            item.table = key.first;
            item.id = key.second;
            for (auto& d : r.life)
                if (!d.value.get<bool>()) item.values.push_back(versionOf(d, true));
            // One version per op that changed it: its fields together.
            std::map<std::pair<std::string, std::uint64_t>, std::size_t> byOp;
            std::ranges::sort(ch, {}, &std::pair<std::string, Write>::first);
            for (auto& [f, w] : ch) {
                auto k = std::pair(w.clock.computer, w.seq);
                auto [it, fresh] = byOp.emplace(k, item.values.size());
                if (fresh) {
                    Version v = versionOf(w, false);
                    v.value = json::Value::object();
                    item.values.push_back(std::move(v));
                }
                item.values[it->second].value[f] = w.value;
            }
            std::stable_sort(item.values.begin() + 1, item.values.end(),
                             [](const Version& a, const Version& b) {
                                 return a.dropped != b.dropped ? a.dropped : a.clock > b.clock;
                             });
            item.record = r.kept ? *r.kept : json::Value::object();
            out.push_back(std::move(item));
            continue;
        }
        for (auto& [f, ws] : r.fields) {
            if (ws.size() < 2) continue;
            const json::Value& first = ws[0].value;
            bool differ = std::ranges::any_of(ws, [&](const Write& w) { return w.value != first; });
            if (!differ) continue;
            ReviewItem item;
            item.table = key.first;
            item.id = key.second;
            item.field = f;
            for (auto& w : ws) item.values.push_back(versionOf(w, false));
            out.push_back(std::move(item));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The state as JSON.

namespace {

json::Value writeJson(const Write& w) {
    json::Value v = json::Value::object();
    v["c"] = w.clock.text();
    v["n"] = w.seq;
    v["a"] = w.at;
    v["s"] = seenJson(w.seen);
    v["v"] = w.value;
    return v;
}

bool writeOf(const json::Value& v, Write& w) {
    if (!v.is_object()) return false;
    auto c = v.find("c"), n = v.find("n"), a = v.find("a"), s = v.find("s"), x = v.find("v");
    if (c == v.end() || !c->is_string() || n == v.end() || !count(*n, w.seq) || a == v.end() ||
        !a->is_number_integer() || s == v.end() || x == v.end())
        return false;
    auto clock = Hlc::parse(c->get<std::string>());
    if (!clock || !seenOf(*s, w.seen)) return false;
    w.clock = *clock;
    w.at = a->get<std::int64_t>();
    w.value = *x;
    return true;
}

// A forgotten winner in the form a state of before wrote: its clock, sequence number and time.
bool markOf(const json::Value& v, Write& w) {
    if (!v.is_object()) return false;
    auto c = v.find("c"), n = v.find("n"), a = v.find("a");
    if (c == v.end() || !c->is_string() || n == v.end() || !count(*n, w.seq) || a == v.end() ||
        !a->is_number_integer())
        return false;
    auto clock = Hlc::parse(c->get<std::string>());
    if (!clock) return false;
    w.clock = *clock;
    w.at = a->get<std::int64_t>();
    return true;
}

// Marks in the compact form: numbers in base 36, the computer as its place in the state's list
// of computers, `at` as its distance from the clock's wall time (nearly always none).
void put36(std::string& out, std::int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n, 36);
    out.append(buf, r.ptr);
}

// The numbers of a text "a.b.c..." in base 36, as many as there are up to `most`; false for
// anything else.
bool get36(std::string_view t, std::int64_t* out, std::size_t most, std::size_t& got) {
    got = 0;
    while (true) {
        if (got == most) return false;
        std::size_t dot = t.find('.');
        std::string_view part = t.substr(0, dot);
        auto r = std::from_chars(part.data(), part.data() + part.size(), out[got], 36);
        if (r.ec != std::errc() || r.ptr != part.data() + part.size() || part.empty()) return false;
        ++got;
        if (dot == std::string_view::npos) return true;
        t.remove_prefix(dot + 1);
    }
}

// "<computer>.<wall>.<count>.<seq>.<at - wall>", the last left out when 0.
std::string markText(const Write& w, const std::map<std::string, std::size_t>& index) {
    std::string out;
    put36(out, std::int64_t(index.at(w.clock.computer)));
    for (std::int64_t n : {w.clock.wall, std::int64_t(w.clock.count), std::int64_t(w.seq)}) {
        out += '.';
        put36(out, n);
    }
    if (w.at != w.clock.wall) {
        out += '.';
        put36(out, w.at - w.clock.wall);
    }
    return out;
}

bool markFromText(std::string_view t, const std::vector<std::string>& ids, Write& w) {
    std::int64_t n[5] = {0, 0, 0, 0, 0};
    std::size_t got = 0;
    if (!get36(t, n, 5, got) || got < 4 || n[0] < 0 || std::size_t(n[0]) >= ids.size() ||
        n[1] < 0 || n[2] < 0 || n[2] > std::int64_t(UINT32_MAX) || n[3] < 0)
        return false;
    w = Write();
    w.clock = {n[1], std::uint32_t(n[2]), ids[std::size_t(n[0])]};
    w.seq = std::uint64_t(n[3]);
    w.at = n[1] + n[4];
    return true;
}

// A mark in either form: the compact text, or the object a state of before wrote.
bool anyMark(const json::Value& v, const std::vector<std::string>& ids, Write& w) {
    if (v.is_string()) return markFromText(v.get_ref<const std::string&>(), ids, w);
    return markOf(v, w);
}

json::Value mapJson(const std::map<std::string, std::uint64_t>& m) {
    json::Value v = json::Value::object();
    for (auto& [c, n] : m) v[c] = n;
    return v;
}

}  // namespace

std::string State::toText() const {
    json::Value v = json::Value::object();
    v["v"] = 2;
    v["folded"] = mapJson(impl_->folded);
    v["known"] = json::Value(std::vector<std::string>(impl_->known.begin(), impl_->known.end()));
    json::Value ahead = json::Value::object();
    for (auto& [c, pend] : impl_->ahead) {
        json::Value p = json::Value::object();
        for (auto& [n, s] : pend) p[std::to_string(n)] = seenJson(s);
        ahead[c] = std::move(p);
    }
    v["ahead"] = std::move(ahead);
    json::Value seenBy = json::Value::object();
    for (auto& [c, s] : impl_->seenBy) seenBy[c] = seenJson(s);
    v["seenBy"] = std::move(seenBy);
    v["top"] = impl_->top.text();
    // The computers the marks name, each once.
    std::map<std::string, std::size_t> index;
    for (auto& [key, r] : impl_->recs) {
        if (r.base) index.emplace(r.base->clock.computer, 0);
        if (r.issue) index.emplace(r.issue->clock.computer, 0);
        for (auto& [f, w] : r.floors) index.emplace(w.clock.computer, 0);
        if (r.orderFloor) index.emplace(r.orderFloor->clock.computer, 0);
    }
    std::vector<std::string> ids;
    for (auto& [c, n] : index) {
        n = ids.size();
        ids.push_back(c);
    }
    v["ids"] = ids;
    // The Makes the records were placed by, nearly every record's only trace once every computer
    // has folded it: per table and computer, in the order of their sequence numbers, each as its
    // id and the distances from the one before, "<wall>.<count>.<seq>.<at - wall>", each part
    // left out from the end while it is the usual one (count 0, seq one on, at the wall).
    std::map<std::string,
             std::map<std::string, std::vector<std::pair<const Write*, const std::string*>>>>
        makes;
    json::Value recs = json::Value::array();
    for (auto& [key, r] : impl_->recs) {
        if (r.base) makes[key.first][r.base->clock.computer].emplace_back(&*r.base, &key.second);
        if (r.life.empty() && r.order.empty() && r.fields.empty() && !r.kept && r.floors.empty() &&
            !r.orderFloor && !r.issue && r.refused.empty() && !r.revived && !r.dropAt)
            continue;
        json::Value x = json::Value::object();
        x["t"] = key.first;
        x["i"] = key.second;
        auto writes = [](const std::vector<Write>& ws) {
            json::Value a = json::Value::array();
            for (auto& w : ws) a.push_back(writeJson(w));
            return a;
        };
        if (!r.life.empty()) x["life"] = writes(r.life);
        if (!r.order.empty()) x["order"] = writes(r.order);
        if (!r.fields.empty()) {
            json::Value fields = json::Value::object();
            for (auto& [f, ws] : r.fields) fields[f] = writes(ws);
            x["fields"] = std::move(fields);
        }
        if (r.kept) x["kept"] = *r.kept;
        if (!r.floors.empty()) {
            json::Value fl = json::Value::object();
            for (auto& [f, w] : r.floors) fl[f] = markText(w, index);
            x["floors"] = std::move(fl);
        }
        if (r.orderFloor) x["orderFloor"] = markText(*r.orderFloor, index);
        if (r.issue)
            x["issue"] = r.issue->seen.empty() ? json::Value(markText(*r.issue, index))
                                               : writeJson(*r.issue);
        if (r.revived) x["revived"] = r.revived->text();
        if (r.dropAt) x["dropAt"] = r.dropAt->text();
        if (!r.refused.empty()) {
            json::Value refused = json::Value::object();
            for (auto& [f, ws] : r.refused) refused[f] = writes(ws);
            x["refused"] = std::move(refused);
            x["receipt"] = r.receipt;
        }
        recs.push_back(std::move(x));
    }
    v["recs"] = std::move(recs);
    // The Makes are written straight as text: a ledger made through the sync has one for each of
    // its hundreds of thousands of records.
    std::string out = text(v);
    out.pop_back();
    out += ",\"bases\":{";
    bool firstTable = true;
    for (auto& [table, byComputer] : makes) {
        if (!firstTable) out += ',';
        firstTable = false;
        putString(out, table);
        out += ":{";
        bool firstComputer = true;
        for (auto& [c, list] : byComputer) {
            if (!firstComputer) out += ',';
            firstComputer = false;
            putString(out, c);
            out += ":[";
            std::ranges::sort(list, [](auto& a, auto& b) { return a.first->seq < b.first->seq; });
            std::int64_t wall = 0, seq = 0;
            bool firstMake = true;
            for (auto& [w, id] : list) {
                if (!firstMake) out += ',';
                firstMake = false;
                putString(out, *id);
                out += ",\"";
                std::int64_t parts[] = {w->clock.wall - wall, std::int64_t(w->clock.count),
                                        std::int64_t(w->seq) - seq, w->at - w->clock.wall};
                const std::int64_t usual[] = {-1, 0, 1, 0};
                std::size_t n = 4;
                while (n > 1 && parts[n - 1] == usual[n - 1]) --n;
                for (std::size_t k = 0; k < n; ++k) {
                    if (k) out += '.';
                    put36(out, parts[k]);
                }
                out += '"';
                wall = w->clock.wall;
                seq = std::int64_t(w->seq);
            }
            out += ']';
        }
        out += '}';
    }
    out += "}}";
    return out;
}

std::optional<State> State::fromJson(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    State st;
    Impl& s = *st.impl_;
    auto get = [&](const char* k) -> const json::Value* {
        auto it = v.find(k);
        return it == v.end() ? nullptr : &*it;
    };
    auto folded = get("folded"), ahead = get("ahead"), seenBy = get("seenBy"), top = get("top"),
         recs = get("recs");
    if (!folded || !folded->is_object() || !ahead || !ahead->is_object() || !seenBy ||
        !seenBy->is_object() || !top || !top->is_string() || !recs || !recs->is_array())
        return std::nullopt;
    for (auto& [c, n] : folded->items())
        if (!count(n, s.folded[c])) return std::nullopt;
    if (auto known = get("known")) {
        if (!known->is_array()) return std::nullopt;
        for (auto& c : *known) {
            if (!c.is_string()) return std::nullopt;
            s.known.insert(c.get<std::string>());
        }
    }
    for (auto& [c, p] : ahead->items()) {
        if (!p.is_object()) return std::nullopt;
        for (auto& [n, seen] : p.items()) {
            std::uint64_t seq = 0;
            auto r = std::from_chars(n.data(), n.data() + n.size(), seq);
            Seen sv;
            if (r.ec != std::errc() || r.ptr != n.data() + n.size() || !seenOf(seen, sv))
                return std::nullopt;
            s.ahead[c][seq] = std::move(sv);
        }
    }
    for (auto& [c, seen] : seenBy->items())
        if (!seenOf(seen, s.seenBy[c])) return std::nullopt;
    auto t = Hlc::parse(top->get<std::string>());
    if (t)
        s.top = *t;
    else if (!top->get<std::string>().empty() && top->get<std::string>() != "0.0.")
        return std::nullopt;
    // The computers the marks name; a state written before marks were compact has none.
    std::vector<std::string> ids;
    if (auto list = get("ids")) {
        if (!list->is_array()) return std::nullopt;
        for (auto& c : *list) {
            if (!c.is_string()) return std::nullopt;
            ids.push_back(c.get<std::string>());
        }
    }
    for (auto& x : *recs) {
        // A state of before writes every list, empty or not.
        if (!x.is_object() || !x.contains("t") || !x["t"].is_string() || !x.contains("i") ||
            !x["i"].is_string() || (x.contains("life") && !x["life"].is_array()) ||
            (x.contains("fields") && !x["fields"].is_object()))
            return std::nullopt;
        Rec r;
        if (x.contains("life"))
            for (auto& w : x["life"]) {
                Write one;
                if (!writeOf(w, one) || !one.value.is_boolean()) return std::nullopt;
                r.life.push_back(std::move(one));
            }
        if (x.contains("order")) {
            if (!x["order"].is_array()) return std::nullopt;
            for (auto& w : x["order"]) {
                Write one;
                if (!writeOf(w, one) || !one.value.is_array()) return std::nullopt;
                r.order.push_back(std::move(one));
            }
        }
        if (x.contains("fields"))
            for (auto& [f, ws] : x["fields"].items()) {
                if (!ws.is_array()) return std::nullopt;
                auto& list = r.fields[f];
                for (auto& w : ws) {
                    Write one;
                    if (!writeOf(w, one)) return std::nullopt;
                    list.push_back(std::move(one));
                }
            }
        if (x.contains("kept")) r.kept = x["kept"];
        // A state written before these were kept has none: those winners are not known.
        if (x.contains("base") && !anyMark(x["base"], ids, r.base.emplace())) return std::nullopt;
        if (x.contains("orderFloor") && !anyMark(x["orderFloor"], ids, r.orderFloor.emplace()))
            return std::nullopt;
        if (x.contains("floors")) {
            if (!x["floors"].is_object()) return std::nullopt;
            for (auto& [f, w] : x["floors"].items())
                if (!anyMark(w, ids, r.floors[f])) return std::nullopt;
        }
        if (x.contains("issue") &&
            !(x["issue"].is_string() ? anyMark(x["issue"], ids, r.issue.emplace())
                                     : writeOf(x["issue"], r.issue.emplace())))
            return std::nullopt;
        for (auto [name, to] : {std::pair{"revived", &r.revived}, {"dropAt", &r.dropAt}}) {
            if (!x.contains(name)) continue;
            auto h = x[name].is_string() ? Hlc::parse(x[name].get<std::string>()) : std::nullopt;
            if (!h) return std::nullopt;
            *to = *h;
        }
        if (x.contains("refused")) {
            if (!x["refused"].is_object()) return std::nullopt;
            for (auto& [f, ws] : x["refused"].items()) {
                if (!ws.is_array()) return std::nullopt;
                for (auto& w : ws)
                    if (!writeOf(w, r.refused[f].emplace_back())) return std::nullopt;
            }
            if (x.contains("receipt")) r.receipt = x["receipt"];
        }
        s.recs[{x["t"].get<std::string>(), x["i"].get<std::string>()}] = std::move(r);
    }
    if (auto bases = get("bases")) {
        if (!bases->is_object()) return std::nullopt;
        for (auto& [table, byComputer] : bases->items()) {
            if (!byComputer.is_object()) return std::nullopt;
            for (auto& [c, list] : byComputer.items()) {
                if (!list.is_array() || list.size() % 2) return std::nullopt;
                std::int64_t wall = 0, seq = 0;
                for (std::size_t k = 0; k < list.size(); k += 2) {
                    if (!list[k].is_string() || !list[k + 1].is_string()) return std::nullopt;
                    std::int64_t n[4] = {0, 0, 1, 0};
                    std::size_t got = 0;
                    if (!get36(list[k + 1].get_ref<const std::string&>(), n, 4, got))
                        return std::nullopt;
                    wall += n[0];
                    seq += n[2];
                    if (wall < 0 || n[1] < 0 || n[1] > std::int64_t(UINT32_MAX) || seq <= 0)
                        return std::nullopt;
                    Write& w = s.recs[{table, list[k].get<std::string>()}].base.emplace();
                    w.clock = {wall, std::uint32_t(n[1]), c};
                    w.seq = std::uint64_t(seq);
                    w.at = wall + n[3];
                }
            }
        }
    }
    s.index();
    return st;
}

// ---------------------------------------------------------------------------------------------
// What a save changed.

namespace {

struct Table {
    std::vector<std::string_view> elems;
    std::vector<std::string_view> ids;
    std::deque<std::string> owned;
    // Made by tableAfter: elems[0, head) are before's first ones, elems[tail...] before's from
    // its element `from` on, byte for byte.
    std::size_t head = 0, tail = std::size_t(-1), from = 0;
};

// How many bytes two texts begin with alike, and end with alike (the two never overlapping).
std::size_t commonHead(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size()), i = 0;
    constexpr std::size_t kBlock = 4096;
    while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

std::size_t commonTail(std::string_view a, std::string_view b, std::size_t head) {
    std::size_t n = std::min(a.size(), b.size()) - head, i = 0;
    constexpr std::size_t kBlock = 4096;
    while (i + kBlock <= n && std::memcmp(a.data() + a.size() - i - kBlock,
                                          b.data() + b.size() - i - kBlock, kBlock) == 0)
        i += kBlock;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
}

// What diffOps read of `before`, which the fold of the save's ops onto it reads again.
struct Scanned {
    std::vector<Part> parts;
    std::map<std::string, Table> tables;
    std::vector<Part> localParts;  // after's own keys
};

Table tableOf(std::vector<std::string_view> elems) {
    Table t;
    t.elems = std::move(elems);
    t.ids.reserve(t.elems.size());
    for (auto e : t.elems) t.ids.push_back(recordId(e, t.owned));
    return t;
}

// The list `after` from `before`'s: the elements before the first byte that differs and those of
// the unchanged end are taken from it, and only the text between is walked (and checked), so that
// a save that adds or changes a few records reads little more than the bytes it compares. nullopt
// when aRaw is not one list.
std::optional<Table> tableAfter(const Table& b, std::string_view bRaw, std::string_view aRaw) {
    std::size_t P = commonHead(bRaw, aRaw), S = commonTail(bRaw, aRaw, P);
    auto offset = [&](std::string_view e) { return std::size_t(e.data() - bRaw.data()); };
    // Elements wholly before the difference, the byte after each too: the same in after.
    std::size_t k =
        std::partition_point(b.elems.begin(), b.elems.end(),
                             [&](std::string_view e) { return offset(e) + e.size() < P; }) -
        b.elems.begin();
    Table a;
    a.elems.reserve(b.elems.size() + 16);
    for (std::size_t i = 0; i < k; ++i) {
        a.elems.emplace_back(aRaw.data() + offset(b.elems[i]), b.elems[i].size());
        a.ids.push_back(b.ids[i]);
    }
    const char* from = nullptr;
    if (k) {
        from = aRaw.data() + offset(b.elems[k - 1]) + b.elems[k - 1].size();
    } else {
        std::size_t open = aRaw.find_first_not_of(" \t\r\n");
        if (open == std::string_view::npos || aRaw[open] != '[') return std::nullopt;
        from = aRaw.data() + open + 1;
    }
    const char* end = aRaw.data() + aRaw.size();
    const std::ptrdiff_t shift = std::ptrdiff_t(aRaw.size()) - std::ptrdiff_t(bRaw.size());
    std::size_t same = b.elems.size();  // the first of before's elements that after ends with
    std::vector<std::string_view> middle;
    const char* at = split(
        from, end, middle,
        [&](const char* q) {
            std::size_t qa = q - aRaw.data();
            if (qa + S < aRaw.size()) return false;
            std::size_t pb = qa - shift;
            auto it = std::partition_point(b.elems.begin() + k, b.elems.end(),
                                           [&](std::string_view e) { return offset(e) < pb; });
            if (it == b.elems.end() || offset(*it) != pb) return false;
            same = it - b.elems.begin();
            return true;
        },
        k > 0);
    if (!at) return std::nullopt;
    if (same == b.elems.size()) {
        // Walked to the end: the list must end there.
        const char* rest = at + 1;
        while (rest < end && space(*rest)) ++rest;
        if (*at != ']' || rest != end) return std::nullopt;
    }
    for (auto e : middle) {
        if (!json::wholeValue(e)) return std::nullopt;
        a.elems.push_back(e);
        a.ids.push_back(recordId(e, a.owned));
    }
    a.head = k;
    a.tail = a.elems.size();
    a.from = same;
    for (std::size_t i = same; i < b.elems.size(); ++i) {
        a.elems.emplace_back(aRaw.data() + offset(b.elems[i]) + shift, b.elems[i].size());
        a.ids.push_back(b.ids[i]);
    }
    return a;
}

// `after` read with `before`'s reading (bd, of which `tables` holds the lists split into records
// as far as asked for): the parts before the first byte that differs and those of the unchanged
// end are taken from it, and only the parts between are walked and checked; a list among them is
// read by tableAfter, into aTables. When the difference cannot be placed so, after is read and
// checked whole.
std::optional<Doc> readAfter(const Doc& bd, std::string_view before, std::string_view after,
                             const std::function<const Table&(const std::string&)>& bTable,
                             std::map<std::string, Table>& aTables) {
    auto whole = [&] {
        aTables.clear();
        return readDoc(after, true);
    };
    std::size_t P = commonHead(before, after), S = commonTail(before, after, P);
    const std::ptrdiff_t shift = std::ptrdiff_t(after.size()) - std::ptrdiff_t(before.size());
    auto endOf = [&](const Part& p) {
        return std::size_t(p.raw.data() - before.data()) + p.raw.size();
    };
    auto moved = [&](const Part& p, std::ptrdiff_t by) {
        Part m = p;
        m.raw = std::string_view(p.raw.data() - before.data() + by + after.data(), p.raw.size());
        m.at = p.at + by;
        return m;
    };
    auto listOf = [&](Doc& d, const Part& p, std::ptrdiff_t by) {
        auto it = bd.lists.find(p.key);
        if (it == bd.lists.end()) return;
        auto& out = d.lists[p.key];
        for (auto e : it->second)
            out.emplace_back(e.data() - before.data() + by + after.data(), e.size());
    };
    const auto& parts = bd.parts;
    std::size_t f = 0;  // the first part not wholly before the difference (its next byte too)
    while (f < parts.size() && endOf(parts[f]) < P) ++f;
    std::size_t l = f;  // the first part wholly in the unchanged end
    while (l < parts.size() && parts[l].at + S < before.size()) ++l;
    Doc ad;
    for (std::size_t i = 0; i < f; ++i) {
        ad.parts.push_back(moved(parts[i], 0));
        listOf(ad, parts[i], 0);
    }
    const char* from = f ? after.data() + endOf(parts[f - 1]) : nullptr;
    if (!from) {
        std::size_t open = after.find_first_not_of(" \t\r\n");
        if (open == std::string_view::npos || after[open] != '{' || open >= P) return whole();
        from = after.data() + open + 1;
    }
    const std::size_t stopAt = l < parts.size() ? parts[l].at + shift : after.size();
    const char* end = after.data() + after.size();
    auto list = [&](const std::string& key, const char* q,
                    std::vector<std::string_view>& elems) -> const char* {
        auto was = std::ranges::find(parts, key, &Part::key);
        if (was == parts.end() || !bd.lists.contains(key)) return nullptr;
        std::size_t bEnd = endOf(*was);
        // Its closing bracket in the unchanged end: after's ends as far from the end.
        if (bEnd + S < before.size() + 1) return nullptr;
        std::size_t aEnd = bEnd + shift;
        if (after.data() + aEnd <= q) return nullptr;
        std::string_view aRaw(q, after.data() + aEnd - q);
        auto t = tableAfter(bTable(key), was->raw, aRaw);
        if (!t) return nullptr;
        elems = t->elems;
        aTables[key] = std::move(*t);
        return after.data() + aEnd;
    };
    const char* stopped = walkMembers(
        after, from, ad, true,
        [&](const char* q) { return std::size_t(q - after.data()) == stopAt; }, list, f > 0);
    if (!stopped) return whole();
    if (l < parts.size()) {
        if (std::size_t(stopped - after.data()) != stopAt) return whole();
        for (std::size_t i = l; i < parts.size(); ++i) {
            if (std::ranges::find(ad.parts, parts[i].key, &Part::key) != ad.parts.end())
                return whole();
            ad.parts.push_back(moved(parts[i], shift));
            listOf(ad, parts[i], shift);
        }
    } else {
        const char* rest = stopped + 1;
        while (rest < end && space(*rest)) ++rest;
        if (*stopped != '}' || rest != end) return whole();
    }
    return ad;
}

// The fields of `after` whose bytes differ from `before`'s (keys `before` lacks included; keys
// `after` lacks are not removals: a window leaves out only the keys its version does not know,
// which a later version on another computer still needs).
std::vector<Field> changedFields(std::string_view before, std::string_view after, bool skipId) {
    auto b = json::members(before);
    std::vector<Field> out;
    for (auto& m : json::members(after)) {
        if (skipId && m.key == "id") continue;
        const json::Member* was = nullptr;
        for (auto& x : b)
            if (x.key == m.key) was = &x;
        if (was && was->value == m.value) continue;
        json::Value v = json::parse(m.value);
        if (was && json::parse(was->value) == v) continue;
        bool dup = false;
        for (auto& f : out)
            if (f.name == m.key) {
                f.value = v;
                dup = true;
            }
        if (!dup) out.push_back({m.key, std::move(v)});
    }
    return out;
}

std::vector<std::string> keysOf(const std::vector<json::Member>& ms) {
    std::vector<std::string> out;
    for (auto& m : ms)
        if (std::ranges::find(out, m.key) == out.end()) out.push_back(m.key);
    return out;
}

// after's keys, when it has one before lacked or holds two in another order; empty when not
// (keys it only left out are no change).
std::vector<std::string> orderChange(const std::vector<std::string>& b,
                                     const std::vector<std::string>& a) {
    std::vector<std::string> kept;
    for (auto& k : b)
        if (std::ranges::find(a, k) != a.end()) kept.push_back(k);
    return kept == a ? std::vector<std::string>() : a;
}

std::vector<std::string> orderChange(std::string_view before, std::string_view after) {
    return orderChange(keysOf(json::members(before)), keysOf(json::members(after)));
}

std::vector<Field> allFields(std::string_view rec) {
    std::vector<Field> out;
    json::Value v = json::parse(rec);
    for (auto& [k, x] : v.items()) out.push_back({k, x});
    return out;
}

}  // namespace

std::optional<std::vector<Op>> diffWith(std::string_view before, std::string_view after,
                                        const State& state, Clock& clock, std::int64_t nowMs,
                                        Scanned* scan) {
    auto bd = readDoc(before, false);
    if (!bd) return std::nullopt;
    std::map<std::string, Table> bTables, aTables;
    auto bTable = [&](const std::string& key) -> const Table& {
        auto it = bTables.find(key);
        if (it == bTables.end()) {
            auto l = bd->lists.find(key);
            it = bTables
                     .emplace(key, tableOf(l != bd->lists.end() ? l->second
                                                                : std::vector<std::string_view>()))
                     .first;
        }
        return it->second;
    };
    auto ad = readAfter(*bd, before, after, bTable, aTables);
    if (!ad) return std::nullopt;
    auto& bParts = bd->parts;
    auto& aParts = ad->parts;
    const Table none;
    auto rawOf = [](const std::vector<Part>& parts, std::string_view key) {
        for (auto& p : parts)
            if (p.key == key) return std::optional(p.raw);
        return std::optional<std::string_view>();
    };
    std::vector<Op> ops;
    std::uint64_t seq = state.last(clock.computer());
    Seen seen;
    for (auto& [c, n] : state.folded())
        if (c != clock.computer()) seen.emplace_back(c, n);
    auto add = [&](std::string table, std::string id, Op::Kind kind, std::vector<Field> fields,
                   std::vector<std::string> order = {}) {
        Op op;
        op.order = std::move(order);
        op.table = std::move(table);
        op.id = std::move(id);
        op.kind = kind;
        op.fields = std::move(fields);
        op.clock = clock.tick(nowMs);
        op.seq = ++seq;
        op.at = nowMs;
        op.seen = seen;
        ops.push_back(std::move(op));
    };

    std::vector<Field> doc;
    std::set<std::string> tablesDone;
    auto diffTable = [&](const std::string& name, std::string_view bRaw, std::string_view aRaw) {
        if (bRaw == aRaw) return;
        const Table& b = bRaw.data() == nullptr ? none : bTable(name);
        Table aOwn;
        const Table* ap = &aOwn;
        if (auto t = aTables.find(name); t != aTables.end())
            ap = &t->second;
        else if (auto l = ad->lists.find(name); l != ad->lists.end() && aRaw.data())
            aOwn = tableOf(l->second);
        const Table& a = *ap;
        // Walked side by side: records unchanged in place cost one comparison of bytes; what
        // does not line up is matched by id afterwards.
        std::unordered_map<std::string_view, std::size_t> bLeft;  // id -> index in b
        std::vector<std::size_t> aLeft;
        // What tableAfter took over unchanged is passed over whole.
        std::size_t i = a.head, j = a.head;
        while (i < b.elems.size() && j < a.elems.size()) {
            if (j == a.tail && i == a.from) break;
            if (b.elems[i] == a.elems[j]) {
                ++i, ++j;
            } else if (i + 1 < b.elems.size() && b.elems[i + 1] == a.elems[j]) {
                bLeft.emplace(b.ids[i], i);
                ++i;
            } else {
                bLeft.emplace(b.ids[i], i);
                aLeft.push_back(j);
                ++i, ++j;
            }
        }
        if (j != a.tail || i != a.from) {
            for (; i < b.elems.size(); ++i) bLeft.emplace(b.ids[i], i);
            for (; j < a.elems.size(); ++j) aLeft.push_back(j);
        }
        std::unordered_set<std::string_view> seenIds;
        for (std::size_t k : aLeft) {
            std::string_view id = a.ids[k];
            if (id.empty() || !seenIds.insert(id).second) continue;
            auto it = bLeft.find(id);
            if (it == bLeft.end()) {
                add(name, std::string(id), Op::Kind::Make, allFields(a.elems[k]));
                continue;
            }
            auto fields = changedFields(b.elems[it->second], a.elems[k], true);
            // A donation receipt given to an existing entry: the op that gives its number
            // carries the whole record, which is the receipt on every computer.
            if (name == "entries" && std::ranges::any_of(fields, [](const Field& f) {
                    return f.name == "drec" && f.value.is_number() && f.value.get<double>() > 0;
                })) {
                fields = allFields(a.elems[k]);
                std::erase_if(fields, [](const Field& f) { return f.name == "id"; });
            }
            auto order = orderChange(b.elems[it->second], a.elems[k]);
            bLeft.erase(it);
            if (!fields.empty() || !order.empty())
                add(name, std::string(id), Op::Kind::Edit, std::move(fields), std::move(order));
        }
        // Gone from after: deleted, unless the record only moved (then it is in place elsewhere).
        std::unordered_set<std::string_view> inAfter;
        if (!bLeft.empty())
            for (auto& id : a.ids) inAfter.insert(id);
        std::vector<std::size_t> gone;
        for (auto& [id, k] : bLeft)
            if (!id.empty() && !inAfter.contains(id)) gone.push_back(k);
        std::ranges::sort(gone);
        for (std::size_t k : gone) add(name, std::string(b.ids[k]), Op::Kind::Drop, {});
    };

    for (auto& p : aParts) {
        if (local(p.key)) continue;
        auto was = rawOf(bParts, p.key);
        if (p.key == "settings" && isObjectText(p.raw)) {
            std::string_view from = was && isObjectText(*was) ? *was : "{}";
            auto fields = changedFields(from, p.raw, false);
            auto order = orderChange(from, p.raw);
            if (!fields.empty() || !order.empty())
                add("settings", "", Op::Kind::Edit, std::move(fields), std::move(order));
            continue;
        }
        if (isTable(p.raw)) {
            std::string_view bRaw;  // none: every record is new
            if (was && isTable(*was)) bRaw = *was;
            diffTable(p.key, bRaw, p.raw);
            tablesDone.insert(p.key);
            continue;
        }
        if (was && *was == p.raw) continue;
        json::Value v = json::parse(p.raw);
        if (was && json::parse(*was) == v) continue;
        doc.push_back({p.key, std::move(v)});
    }
    // A table the save emptied or removed: every record of it deleted.
    for (auto& p : bParts)
        if (!tablesDone.contains(p.key) && !local(p.key) && p.key != "settings" &&
            !rawOf(aParts, p.key)) {
            if (isTable(p.raw)) diffTable(p.key, p.raw, std::string_view());
        }
    std::vector<std::string> bKeys, aKeys;
    for (auto& p : bParts) bKeys.push_back(p.key);
    for (auto& p : aParts) aKeys.push_back(p.key);
    auto order = orderChange(bKeys, aKeys);
    if (!doc.empty() || !order.empty())
        add("", "", Op::Kind::Edit, std::move(doc), std::move(order));
    if (scan) {
        scan->parts = std::move(bParts);
        scan->tables = std::move(bTables);
        for (auto& p : aParts)
            if (local(p.key)) scan->localParts.push_back(p);
    }
    return ops;
}

std::optional<std::vector<Op>> diffOps(std::string_view before, std::string_view after,
                                       const State& state, Clock& clock, std::int64_t nowMs) {
    return diffWith(before, after, state, clock, nowMs, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The fold.

namespace {

Write writeOf(const Op& op, json::Value value) {
    Write w;
    w.clock = op.clock;
    w.seq = op.seq;
    w.at = op.at;
    w.seen = op.seen;
    w.value = std::move(value);
    return w;
}

// The fields of a donation receipt that change after it is given: its reporting.
bool reportingField(const std::string& field) { return field == "rep" || field == "repNo"; }

bool counterField(const std::string& table, const std::string& field) {
    return table == "settings" && recSlot(field) >= 0;
}

// A counter takes the larger of two whole numbers; anything else it does not take.
void raiseCounter(json::Value& obj, const std::string& field, const json::Value& v) {
    if (!v.is_number_integer()) return;
    auto it = obj.find(field);
    if (it != obj.end() && it->is_number_integer() &&
        it->get<std::int64_t>() >= v.get<std::int64_t>())
        return;
    setField(obj, field, v);
}

// One record's new state after the ops of a fold.
struct Outcome {
    bool alive = false;
    std::optional<json::Value> tree;  // alive: the record
    std::optional<Hlc> made, madeBefore;
    bool moved = false;  // placed anew, by `made`
};

// The ops of one record, folded into its Rec and current text.
Outcome foldRecord(Rec& r, const std::string& table, const std::string& id,
                   std::optional<std::string_view> raw, const std::vector<const Op*>& ops) {
    Outcome out;
    out.madeBefore = r.made();
    bool wasAlive = raw.has_value();
    json::Value tree = raw ? json::parse(*raw) : r.kept ? *r.kept : json::Value::object();
    if (!tree.is_object()) tree = json::Value::object();
    std::set<std::string> touched;
    // A donation receipt (an entry with a number `drec`) is never changed nor deleted but for its
    // reporting: a change of it made apart from the write that gave the number, or after it, is
    // not taken, whichever order the ops come in. The write that gave the number carries every
    // field of the record as given (diffOps makes it so), which is its content on every computer.
    const bool entries = table == "entries";
    auto current = [&](const std::string& f) -> const json::Value* {
        if (auto it = r.fields.find(f); it != r.fields.end() && !it->second.empty())
            return &it->second.front().value;
        auto t = tree.find(f);
        return t != tree.end() ? &*t : nullptr;
    };
    auto numbered = [](const json::Value* v) {
        return v && v->is_number() && v->get<double>() > 0;
    };
    auto isReceipt = [&] { return r.issue || numbered(current("drec")); };
    // The write that gave the number: kept, or the forgotten Make of a record that is a receipt.
    auto issued = [&]() -> const Write* {
        if (r.issue) return &*r.issue;
        return r.base && numbered(current("drec")) ? &*r.base : nullptr;
    };
    auto refuses = [&](const Write& w, const std::string& f, bool drop) {
        if (!entries || (!drop && reportingField(f)) || !isReceipt()) return false;
        if (const Write* i = issued();
            i && ((i->clock == w.clock && i->seq == w.seq) || saw(*i, w)))
            return false;  // the issue itself, or what it had seen: the receipt's own past
        if (drop) return true;
        const json::Value* c = current(f);
        return !(c && *c == w.value);  // the same value again changes nothing
    };
    bool revived = false;
    for (auto* op : ops) {
        const Field* number = nullptr;
        for (auto& f : op->fields)
            if (f.name == "drec" && numbered(&f.value)) number = &f;
        const Write* was = entries && number ? issued() : nullptr;
        if (entries && number && op->kind != Op::Kind::Drop &&
            (was ? op->clock < was->clock : !isReceipt())) {
            // The receipt's issue, the earliest: what was taken apart from it is taken back.
            r.issue = writeOf(*op, json::Value());
            const Write& issue = *r.issue;
            // Refused by a later issue but seen by this one: the receipt's past.
            for (auto& [f, ws] : r.refused)
                std::erase_if(ws, [&](const Write& x) { return saw(issue, x); });
            std::erase_if(r.refused, [](auto& f) { return f.second.empty(); });
            for (auto& [f, ws] : r.fields) {
                if (reportingField(f)) continue;
                const std::string& name = f;  // a lambda takes no structured binding
                const Field* given = nullptr;
                for (auto& x : op->fields)
                    if (x.name == name) given = &x;
                std::erase_if(ws, [&](const Write& x) {
                    if (saw(issue, x) || (x.clock == issue.clock && x.seq == issue.seq) ||
                        (given && given->value == x.value))
                        return false;
                    join(r.refused[name], x);
                    return true;
                });
                // A field the receipt was given without is not one of it.
                if (ws.empty() && !given) tree.erase(name);
            }
            std::erase_if(r.fields, [](auto& f) { return f.second.empty(); });
            // Likewise the forgotten winners of fields: a later issue's, say, every computer but
            // one that joined since had folded.
            for (auto it = r.floors.begin(); it != r.floors.end();) {
                const std::string& name = it->first;
                const Field* given = nullptr;
                for (auto& x : op->fields)
                    if (x.name == name) given = &x;
                Write w = it->second;
                w.value = tree.contains(name) ? tree[name] : json::Value();
                if (reportingField(name) || saw(issue, w) || (given && given->value == w.value)) {
                    ++it;
                    continue;
                }
                join(r.refused[name], w);
                if (!given) tree.erase(name);
                it = r.floors.erase(it);
            }
            // Refused as a change of a later issue but the value this one gives: no change.
            for (auto& [f, ws] : r.refused) {
                if (f.empty()) continue;
                const std::string& name = f;
                const Field* given = nullptr;
                for (auto& x : op->fields)
                    if (x.name == name) given = &x;
                if (!given) continue;
                std::erase_if(ws, [&](const Write& x) {
                    if (x.value != given->value) return false;
                    join(r.fields[name], x);
                    return true;
                });
            }
            std::erase_if(r.refused, [](auto& f) { return f.second.empty(); });
            std::erase_if(r.life, [&](const Write& x) {
                if (x.value.get<bool>() || saw(issue, x)) return false;
                join(r.refused[""], x);
                revived = true;
                r.revived = r.dropAt;
                return true;
            });
        }
        if (op->kind == Op::Kind::Drop) {
            Write w = writeOf(*op, false);
            if (entries && (!r.dropAt || w.clock < *r.dropAt)) r.dropAt = w.clock;
            if (refuses(w, "", true)) {
                join(r.refused[""], w);
                revived = true;  // placed anew, as on the computer that deleted it
                r.revived = r.dropAt;
            } else
                join(r.life, w);
            continue;
        }
        if (op->kind == Op::Kind::Make) join(r.life, writeOf(*op, true));
        if (op->kind == Op::Kind::Make || !op->order.empty()) {
            json::Value keys = json::Value::array();
            if (op->kind == Op::Kind::Make)
                for (auto& f : op->fields) keys.push_back(f.name);
            else
                for (auto& k : op->order) keys.push_back(k);
            Write w = writeOf(*op, std::move(keys));
            // Below a forgotten order that it had not seen, it could never be the latest.
            bool below = r.order.empty() && r.orderFloor && w.clock < r.orderFloor->clock;
            if (!below) {
                if (r.order.empty()) r.orderFloor.reset();
                join(r.order, w);
            }
        }
        for (auto& f : op->fields) {
            if (f.name == "id" && !table.empty() && table != "settings") continue;
            if (counterField(table, f.name)) {
                raiseCounter(tree, f.name, f.value);
                continue;
            }
            Write w = writeOf(*op, f.value);
            // The writes of a field taken and not taken are one set of which none had seen
            // another: a change not taken that a later one taken had seen is no longer listed.
            if (refuses(w, f.name, false)) {
                auto taken = r.fields.find(f.name);
                if (taken == r.fields.end() ||
                    std::ranges::none_of(taken->second, [&](const Write& x) { return saw(x, w); }))
                    join(r.refused[f.name], w);
                continue;
            }
            auto& ws = r.fields[f.name];
            if (ws.empty()) {
                // The forgotten winner comes back when this write had not seen it; not against
                // a receipt's issue, which is the whole receipt (what it had not seen and gives
                // otherwise is not taken).
                const bool issuing = r.issue && r.issue->clock == w.clock && r.issue->seq == w.seq;
                if (auto was = r.floorOf(f.name, tree); was && !issuing && !saw(w, *was))
                    ws.push_back(*was);
                r.floors.erase(f.name);
            }
            join(ws, w);
            if (auto no = r.refused.find(f.name); no != r.refused.end()) {
                std::erase_if(no->second, [&](const Write& x) { return saw(w, x); });
                if (no->second.empty()) r.refused.erase(no);
            }
            touched.insert(f.name);
        }
    }
    bool keyed = !r.life.empty();
    out.alive = keyed ? !r.dead() : wasAlive || revived;
    if (table.empty() || table == "settings") out.alive = true;
    for (auto& [f, ws] : r.fields)
        if (!ws.empty() && (touched.contains(f) || !wasAlive)) setField(tree, f, ws.front().value);
    // Alive or kept for the review, the record is laid out alike: its id first, its keys in the
    // latest order given.
    if (!table.empty() && table != "settings" && !tree.contains("id")) {
        json::Value t = json::Value::object();
        t["id"] = id;
        for (auto& [k, v] : tree.items()) t[k] = v;
        tree = std::move(t);
    }
    if (!r.order.empty()) arrange(tree, r.order.front().value);
    if (!r.refused.empty()) r.receipt = tree.contains("drec") ? tree["drec"] : json::Value();
    if (out.alive) {
        r.kept.reset();
        out.made = r.made();
        // A receipt whose deletion was not taken is placed anew on every computer alike: the one
        // that deleted it no longer knows its place.
        out.moved = (out.made && (!wasAlive || out.made != out.madeBefore)) || revived;
        out.tree = std::move(tree);
    } else if (keyed) {
        r.kept = std::move(tree);  // deleted: kept for the review, and for bringing it back
    }
    return out;
}

struct Placed {
    std::string text;
    Hlc made;
};

// A table's new text: its records with those folded replaced, deleted or placed anew.
std::string foldTable(std::string_view raw, const std::string& table, State::Impl& s,
                      const std::map<std::string, std::vector<const Op*>>& byId,
                      const Table& known) {
    const std::vector<std::string_view>& elems = known.elems;
    const std::vector<std::string_view>& ids = known.ids;
    // Where the records folded now stand (the first of an id that repeats).
    constexpr std::size_t kNowhere = std::size_t(-1);
    std::unordered_map<std::string_view, std::size_t> at;
    for (auto& [id, ops] : byId) at.emplace(id, kNowhere);
    for (std::size_t i = 0; i < elems.size(); ++i)
        if (!ids[i].empty())
            if (auto w = at.find(ids[i]); w != at.end() && w->second == kNowhere) w->second = i;
    std::erase_if(at, [](auto& w) { return w.second == kNowhere; });
    // Of the records in place, those whose Make clock a record placed now is to go before.
    std::vector<std::pair<std::size_t, Hlc>> keyOf;
    std::vector<std::optional<std::string>> replaced(elems.size());
    std::vector<bool> removed(elems.size());
    std::vector<Placed> placed;
    std::vector<Hlc> made;
    for (auto& [id, ops] : byId) {
        auto where = at.find(id);
        std::optional<std::string_view> cur;
        if (where != at.end()) cur = elems[where->second];
        Rec& r = s.touch({table, id});
        Outcome o = foldRecord(r, table, id, cur, ops);
        if (o.made) made.push_back(*o.made);
        if (!o.alive) {
            if (cur) removed[where->second] = true;
            continue;
        }
        std::string t = text(*o.tree);
        if (o.moved || !cur) {
            if (cur) removed[where->second] = true;
            placed.push_back({std::move(t), o.made.value_or(Hlc{})});
            continue;
        }
        if (o.made) keyOf.emplace_back(where->second, *o.made);
        replaced[where->second] = std::move(t);
    }
    std::ranges::sort(placed, [](const Placed& a, const Placed& b) { return a.made < b.made; });
    // The others: only those made after the earliest placed now count, and none do when every
    // record of the table was made before it (the usual case: new records are the newest).
    if (!placed.empty()) {
        const Hlc& low = placed.front().made;
        auto top = s.madeTop.find(table);
        if (top != s.madeTop.end() && low < top->second) {
            std::unordered_map<std::string_view, Hlc> later;
            for (auto it = s.recs.lower_bound({table, ""});
                 it != s.recs.end() && it->first.first == table; ++it) {
                if (at.contains(it->first.second)) continue;
                if (auto m = it->second.made(); m && low < *m) later.emplace(it->first.second, *m);
            }
            for (std::size_t i = 0; i < elems.size() && !later.empty(); ++i)
                if (auto w = later.find(ids[i]); w != later.end()) {
                    keyOf.emplace_back(i, w->second);
                    later.erase(w);
                }
        }
    }
    for (auto& m : made) s.placedBy(table, m);
    std::ranges::sort(keyOf, {}, &std::pair<std::size_t, Hlc>::first);
    std::string out = "[";
    out.reserve(raw.size() + 256 * placed.size() + 64);
    std::size_t next = 0;
    bool first = true;
    auto emit = [&](std::string_view t) {
        if (!first) out += ',';
        first = false;
        out += t;
    };
    auto key = keyOf.begin();
    for (std::size_t i = 0; i < elems.size(); ++i) {
        while (key != keyOf.end() && key->first < i) ++key;
        if (removed[i]) continue;
        if (key != keyOf.end() && key->first == i)
            while (next < placed.size() && placed[next].made < key->second)
                emit(placed[next++].text);
        emit(replaced[i] ? std::string_view(*replaced[i]) : elems[i]);
    }
    while (next < placed.size()) emit(placed[next++].text);
    out += ']';
    return out;
}

}  // namespace

struct Folding {
    static std::optional<Folded> run(std::string_view ledger, State& state, std::span<const Op> ops,
                                     Clock* clock, std::int64_t nowMs, const Scanned* scan);
};

std::optional<Folded> fold(std::string_view ledger, State& state, std::span<const Op> ops,
                           Clock* clock, std::int64_t nowMs) {
    return Folding::run(ledger, state, ops, clock, nowMs, nullptr);
}

std::optional<Folded> save(std::string_view before, std::string_view after, State& state,
                           Clock& clock, std::int64_t nowMs, std::vector<Op>* ops) {
    Scanned scan;
    auto made = diffWith(before, after, state, clock, nowMs, &scan);
    if (!made) return std::nullopt;
    auto out = Folding::run(before, state, *made, &clock, nowMs, &scan);
    if (ops) *ops = std::move(*made);
    return out;
}

std::optional<Folded> Folding::run(std::string_view ledger, State& state, std::span<const Op> ops,
                                   Clock* clock, std::int64_t nowMs, const Scanned* scan) {
    std::optional<Doc> read;
    if (!scan) {
        read = readDoc(ledger, false);
        if (!read) return std::nullopt;
    }
    State::Impl& s = *state.impl_;
    // The ops not folded before, once each, in the order of their clocks.
    std::vector<const Op*> fresh;
    {
        std::set<std::pair<std::string, std::uint64_t>> now;
        for (auto& op : ops)
            if (op.seq > 0 && !s.has(op.clock.computer, op.seq) &&
                now.emplace(op.clock.computer, op.seq).second)
                fresh.push_back(&op);
    }
    std::ranges::sort(fresh, [](const Op* a, const Op* b) { return a->clock < b->clock; });
    Folded out;
    std::map<std::string, Hlc> aheadOf;
    for (auto* op : fresh) {
        s.ahead[op->clock.computer][op->seq] = op->seen;
        // A computer named in what another had seen is one every write must reach.
        s.known.insert(op->clock.computer);
        for (auto& [c, n] : op->seen) s.known.insert(c);
        if (op->clock > s.top) s.top = op->clock;
        if (nowMs > 0 && op->clock.wall - nowMs > kFarMs) {
            auto& f = aheadOf[op->clock.computer];
            if (op->clock > f) f = op->clock;
        }
    }
    s.advance();
    if (clock)
        for (auto* op : fresh) clock->receive(op->clock, nowMs);
    for (auto& [c, h] : aheadOf) out.clocksAhead.push_back(h);
    // This computer's own keys, from the window's text.
    std::vector<std::pair<std::string, std::string>> newText;  // top-level key -> new value text
    const std::vector<Part>& parts = scan ? scan->parts : read->parts;
    if (scan) {
        for (auto& p : scan->localParts) {
            auto was = std::ranges::find(parts, p.key, &Part::key);
            if (was == parts.end() || was->raw != p.raw)
                newText.emplace_back(p.key, std::string(p.raw));
        }
    }
    if (fresh.empty() && newText.empty()) {
        out.ledger = std::string(ledger);
        return out;
    }
    // By table, then by record.
    std::map<std::string, std::map<std::string, std::vector<const Op*>>> byTable;
    for (auto* op : fresh) {
        // This computer's own keys never take another's value; the settings and the document are
        // one record each.
        bool single = op->table.empty() || op->table == "settings";
        if (local(op->table) || (single && !op->id.empty())) continue;
        byTable[op->table][op->id].push_back(op);
    }
    auto rawOf = [&](std::string_view key) {
        for (auto& p : parts)
            if (p.key == key) return std::optional(p.raw);
        return std::optional<std::string_view>();
    };
    for (auto& [table, recs] : byTable) {
        if (table.empty()) {
            // The document's own fields, each a top-level key.
            json::Value docTree = json::Value::object();
            for (auto& p : parts)
                if (p.key != "settings" && !local(p.key)) {
                    if (!isTable(p.raw)) docTree[p.key] = json::parse(p.raw);
                }
            Rec& r = s.touch({"", ""});
            json::Value was = docTree;
            std::string t = text(docTree);
            Outcome o = foldRecord(r, "", "", std::string_view(t), recs[""]);
            for (auto& [k, v] : o.tree->items()) {
                auto it = was.find(k);
                auto raw = rawOf(k);
                bool other =
                    k == "settings" || local(k) || byTable.contains(k) || (raw && isTable(*raw));
                if (!other && (it == was.end() || *it != v)) newText.emplace_back(k, text(v));
            }
            continue;
        }
        if (table == "settings") {
            auto raw = rawOf("settings");
            std::string cur = raw && isObjectText(*raw) ? std::string(*raw) : "{}";
            Rec& r = s.touch({"settings", ""});
            Outcome o = foldRecord(r, "settings", "", std::string_view(cur), recs[""]);
            newText.emplace_back("settings", text(*o.tree));
            continue;
        }
        auto raw = rawOf(table);
        std::string_view tableRaw = "[]";
        if (raw && isTable(*raw)) tableRaw = *raw;
        Table own;
        const Table* known = &own;
        if (auto t =
                scan ? scan->tables.find(table) : std::map<std::string, Table>::const_iterator();
            scan && t != scan->tables.end() && raw && raw->data() == tableRaw.data())
            known = &t->second;
        else if (read && raw && raw->data() == tableRaw.data())
            own = tableOf(read->lists[table]);
        else if (scan && raw && raw->data() == tableRaw.data())
            own = tableOf(elements(tableRaw));
        newText.emplace_back(table, foldTable(tableRaw, table, s, recs, *known));
    }
    // The document again: the keys it had in their places, new ones placed as a record's are.
    std::vector<std::string> keys;
    std::map<std::string, std::string_view> value;
    for (auto& p : parts) {
        keys.push_back(p.key);
        value[p.key] = p.raw;
    }
    for (auto& [k, t] : newText)
        if (!value.contains(k)) {
            std::vector<std::string_view> ks(keys.begin(), keys.end());
            keys.insert(keys.begin() + placeFor(ks, k), k);
            value[k] = {};
        }
    for (auto& [k, t] : newText) value[k] = t;
    if (auto d = s.recs.find({"", ""}); d != s.recs.end() && !d->second.order.empty())
        keys = arranged(keys, d->second.order.front().value);
    out.ledger.reserve(ledger.size() + 4096);
    out.ledger += '{';
    bool first = true;
    for (auto& k : keys) {
        if (!first) out.ledger += ',';
        first = false;
        putString(out.ledger, k);
        out.ledger += ':';
        out.ledger += value[k];
    }
    out.ledger += '}';
    out.changed = out.ledger != ledger;
    s.prune();
    return out;
}

std::string stringify(const json::Value& v) { return text(v); }

std::optional<Op> settle(const ReviewItem& item, std::size_t pick, const State& state, Clock& clock,
                         std::int64_t nowMs) {
    if (pick >= item.values.size()) return std::nullopt;
    Op op;
    op.table = item.table;
    op.id = item.id;
    if (item.kind == ReviewItem::Kind::Receipt) {
        op.kind = Op::Kind::Edit;
        op.fields.push_back({"drec", item.record.value("drec", json::Value())});
    } else if (item.kind == ReviewItem::Kind::Field) {
        op.kind = Op::Kind::Edit;
        op.fields.push_back({item.field, item.values[pick].value});
    } else if (pick == 0) {
        op.kind = Op::Kind::Drop;
    } else {
        op.kind = Op::Kind::Make;
        for (auto& [k, v] : item.record.items()) op.fields.push_back({k, v});
    }
    op.clock = clock.tick(nowMs);
    op.seq = state.last(clock.computer()) + 1;
    op.at = nowMs;
    for (auto& [c, n] : state.folded())
        if (c != clock.computer()) op.seen.emplace_back(c, n);
    return op;
}

}  // namespace fold
