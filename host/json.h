#pragma once
// JSON on the host's terms: our own scanner finds the exact bytes of values (the ledger document is
// stored byte for byte and never re-encoded), builds nlohmann values where a record needs typed
// fields, and the writer escapes what must not reach a page unescaped.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

using Value = nlohmann::ordered_json;  // insertion order kept: replies list keys as the record does

// The first JSON value of text, after leading white space, as a span of text; nullopt when text
// does not begin with one complete, well-formed value. What follows the value is never looked at.
std::optional<std::string_view> firstValue(std::string_view text);

// True when the whole text is one well-formed JSON value, white space around it allowed.
bool wholeValue(std::string_view text);

// The first value of a text that may arrive in pieces, checked as its bytes come: the answers of
// firstValue, given as soon as they are certain. Sixty-four bytes are classified at a time and the
// grammar walks only the tokens, so a whole text is checked at well over a gigabyte a second.
class Check {
public:
    enum class Status { More, Value, Bad };  // more bytes needed; the value is whole; no value

    // With watchPlain, the check also tells whether the value is plain (below).
    explicit Check(bool watchPlain = false) : watch_(watchPlain) {}

    // text holds every byte so far, those of earlier calls unchanged (the buffer may have moved);
    // final says no more will come. After Value or Bad the answer stays, whatever follows.
    Status feed(std::string_view text, bool final);

    // Of a value that is an object or an array, More comes only while it does not end before the
    // last kMaxLag bytes so far: a writer may take the bytes before those as the value's own.
    static constexpr std::size_t kMaxLag = 256;

    // With Value: the value is text.substr(begin(), end() - begin()).
    std::size_t begin() const { return begin_; }
    std::size_t end() const { return end_; }
    // With Value and watchPlain: the value is already what `compact` makes of it (no white space
    // between tokens, nothing a page must not get unescaped, all text ASCII or two-byte UTF-8), so
    // it may be sent as it is. False when unsure.
    bool plain() const { return watch_ && firstUnplain_ >= end_; }

private:
    // Classifies blocks from next_ on until one has tokens and gives them, block_ then being the
    // block's place; 0 when it needs bytes not yet there, or (with stop_ set) when the text
    // cannot hold a value any more.
    template <bool Watch>
    std::uint64_t refill();

    enum State : std::uint8_t { kStart, kValue, kFirstValue, kKey, kFirstKey, kColon, kAfter };
    Status status_ = Status::More;
    State state_ = kStart;
    std::size_t begin_ = 0, end_ = 0;
    std::size_t block_ = 0;        // the block whose tokens are left in tokens_
    std::size_t next_ = 0;         // the next block to classify
    std::uint64_t tokens_ = 0;     // tokens of block_ not yet walked, a bit each
    std::uint64_t inString_ = 0;   // all ones when the last block ended inside a string
    std::uint64_t escaped_ = 0;    // 1 when its last byte escapes the next one
    std::uint64_t scalar_ = 0;     // 1 when it ended inside a number or literal
    std::size_t firstError_ = -1;  // the first byte found wrong inside a string
    bool stop_ = false;
    bool watch_;
    std::size_t firstUnplain_ = -1;  // with watch_: the first byte `compact` might change
    std::uint64_t lead_ = 0;         // with watch_: 1 when the last block ended in a two-byte lead
    // Which containers are open, a bit each (1: object): the innermost up to 63 in nest_, under a
    // marker bit (nest_ is 1 when none is open there), the outer ones in full words in outer_.
    std::uint64_t nest_ = 1;
    std::vector<std::uint64_t> outer_;
    std::uint64_t spill(std::uint64_t nest);
    std::uint64_t openArrays(std::uint64_t nest, std::size_t levels);
    struct Run {
        std::uint64_t tokens, nest;
    };
    Run openRun(const char* p, std::uint64_t tokens, std::uint64_t nest);
    // The text of the feed under way.
    const char* text_ = nullptr;
    std::size_t avail_ = 0;
    bool final_ = false;
};

// One member of an object: the decoded key and the exact bytes of its value.
struct Member {
    std::string key;
    std::string_view value;
};

// The members of a well-formed object text (white space around it allowed), in document order,
// duplicates included; empty for any other value.
std::vector<Member> members(std::string_view valid);

// A well-formed value text as a tree. Strings with bytes that are not UTF-8, or lone surrogates,
// get U+FFFD in their place; numbers written without fraction or exponent that fit an int64 or
// uint64 become integers, every other number a double (out of range: infinity or zero). Of keys
// that repeat exactly, the last stays, where it stood. Containers nested deeper than kTreeDepth
// become null, so no caller's recursion over the tree can run out of stack. null for text that is
// not well-formed.
inline constexpr int kTreeDepth = 512;
Value parse(std::string_view valid);

// A well-formed value text without the white space between tokens, with the page-safe escapes of
// `write`. The bytes of every token stay as they were (number notation, escapes, key order,
// duplicates); only bytes that are not UTF-8 become U+FFFD. Empty for text that is not well-formed.
std::string compact(std::string_view valid);

// `compact` in the text's own buffer: the value text from `from` on becomes its compact form from
// `to` on (to <= from), and the bytes before `to` stay. Escapes longer than what they replace use
// up the room between the two before anything is copied elsewhere. False, with the text left
// unspecified, when the bytes from `from` on are not one well-formed value.
bool compactInPlace(std::string& text, std::size_t to, std::size_t from);

// A value as the API writes it: compact, "<" ">" "&" U+2028 U+2029 escaped inside strings, other
// text as UTF-8 (bytes that are not UTF-8 become U+FFFD). No line break at the end.
std::string write(const Value& v);

// JSON's own escape of c, a control character, '"' or '\\', as JSON.stringify writes it.
void putEscape(std::string& out, unsigned char c);

// Keys matched without regard to ASCII letter case.
bool sameKey(std::string_view a, std::string_view b);

// Case-insensitive lookup in an object: the last matching key wins; nullptr when none matches, the
// value is null, or obj is not an object.
const Value* field(const Value& obj, std::string_view key);

// Typed field readers for records, through `field`. An absent key or a null value leaves `out`
// untouched and counts as success; a value of another type (or a number written with a fraction or
// exponent, or out of range, for the integer reader) returns false, and so does an obj that is
// neither an object nor null.
bool read(const Value& obj, std::string_view key, std::string& out);
bool read(const Value& obj, std::string_view key, bool& out);
bool read(const Value& obj, std::string_view key, long long& out);
bool read(const Value& obj, std::string_view key, std::optional<std::vector<std::string>>& out);

// A request body's first value, read as an object record: typed fields through `read` above on
// `tree`, raw fields as exact bytes through `raw`. It points into the text it was made from, which
// must outlive it.
class Body {
public:
    // nullopt when text does not start with a complete, well-formed value.
    static std::optional<Body> of(std::string_view text);

    std::string_view value() const { return value_; }  // the first value's exact bytes

    // The same value as a tree, built on first use: a body that is only stored (a 40 MiB ledger)
    // never becomes one. Not for first use from two threads at once.
    const Value& tree() const;

    // The exact bytes of an object member (last case-insensitive match wins); nullopt when the key
    // is absent, which is not the same as the JSON value null.
    std::optional<std::string_view> raw(std::string_view key) const;

private:
    std::string_view value_;
    std::vector<Member> members_;
    mutable std::optional<Value> tree_;
};

}  // namespace json
