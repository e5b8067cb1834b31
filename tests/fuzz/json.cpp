// The JSON scanner on hostile bytes, the way request bodies meet it: the first value and the
// whole-value check, member spans, the tree, both writers, and readBody with its raw fields and
// typed reads. Strict JSON as nlohmann reads it is the outside reference; the byte-wise scanner the
// fast check replaced must give exactly its answers, for whole texts and for texts fed in pieces.

#include "json.h"

#include <nlohmann/json.hpp>
#include <string>

#include "api.h"
#include "check.h"
#include "json_reference.h"

using fuzz::check;

namespace {

bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool allSpace(std::string_view s) {
    for (char c : s)
        if (!space(c)) return false;
    return true;
}

bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Brackets open at once, outside strings, in a well-formed text.
int depthOf(std::string_view valid) {
    int depth = 0, most = 0;
    bool str = false;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        char c = valid[i];
        if (str) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                str = false;
        } else if (c == '"') {
            str = true;
        } else if (c == '{' || c == '[') {
            most = std::max(most, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return most;
}

void checkWriters(std::string_view value) {
    const json::Value tree = json::parse(value);

    std::string c = json::compact(value);
    check(json::wholeValue(c), "compact gave text that is not JSON");
    check(json::compact(c) == c, "compact is not stable");
    std::string tight(value);  // no room in front: every lengthening escape spills
    check(json::compactInPlace(tight, 0, 0) && tight == c, "compact in place differs");
    check(fuzz::utf8(c), "compact left bytes that are not UTF-8");
    check(fuzz::pageSafe(c), "compact left a byte that is not page-safe");
    check(json::parse(c) == tree, "compact changed the value");

    std::string w = json::write(tree);
    check(nlohmann::json::accept(w.begin(), w.end()), "write gave text that is not strict JSON");
    check(fuzz::pageSafe(w), "write left a byte that is not page-safe");
    check(json::write(json::parse(w)) == w, "write does not read back as itself");
}

void checkMembers(std::string_view value) {
    auto members = json::members(value);
    if (value.front() != '{') {
        check(members.empty(), "members of a value that is no object");
        return;
    }
    for (const auto& m : members) {
        check(within(m.value, value), "a member's span lies outside the object");
        check(json::wholeValue(m.value), "a member's span is not one value");
    }
    // The tree keeps each exact key's last value; cut depths differ one level down, so only
    // shallow objects compare.
    if (depthOf(value) >= json::kTreeDepth - 1) return;
    const json::Value tree = json::parse(value);
    for (std::size_t i = 0; i < members.size(); ++i) {
        bool last = true;
        for (std::size_t k = i + 1; k < members.size(); ++k)
            if (members[k].key == members[i].key) last = false;
        if (!last) continue;
        auto it = tree.find(members[i].key);
        check(it != tree.end(), "a key is missing from the tree");
        check(*it == json::parse(members[i].value), "a member's tree differs from its span");
    }
}

// A typed field reads when the key is absent or null, or holds its type.
void checkReads(const json::Value& tree, std::string_view key) {
    bool record = tree.is_object() || tree.is_null();
    const json::Value* f = json::field(tree, key);
    std::string s;
    bool b = false;
    long long n = 0;
    std::optional<std::vector<std::string>> list;
    check(json::read(tree, key, s) == (record && (!f || f->is_string())), "string field read");
    check(json::read(tree, key, b) == (record && (!f || f->is_boolean())), "flag field read");
    bool listOK = !f || (f->is_array() && std::all_of(f->begin(), f->end(),
                                                      [](const auto& e) { return e.is_string(); }));
    check(json::read(tree, key, list) == (record && listOK), "list field read");
    if (record && f && !f->is_number_integer() && !f->is_number_unsigned())
        check(!json::read(tree, key, n), "a number field read from no integer");
}

bool sameSpan(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->data() == b->data() && a->size() == b->size()));
}

// The text fed in pieces of sizes drawn from its own bytes, each time from a fresh copy, as a body
// grows in a buffer that may move: the answer, whenever it comes, is the whole text's.
void checkPieces(std::string_view text, std::optional<std::string_view> want) {
    json::Check checker;
    std::uint32_t seed = 2166136261u;
    for (unsigned char ch : text.substr(0, 64)) seed = (seed ^ ch) * 16777619u;
    std::size_t at = 0;
    auto status = json::Check::Status::More;
    std::string copy;
    while (status == json::Check::Status::More) {
        seed = seed * 1103515245u + 12345u;
        std::size_t step = (seed >> 16) % (seed & 1 ? 7 : 200);
        at = std::min(text.size(), at + step);
        bool final = at == text.size();
        copy.assign(text.substr(0, at));
        copy.shrink_to_fit();
        status = checker.feed(copy, final);
        if (status == json::Check::Status::More && want &&
            (want->front() == '{' || want->front() == '[')) {
            check(
                want->data() + want->size() > text.data() + at - std::min(at, json::Check::kMaxLag),
                "the check in pieces lagged more than it says");
        }
        if (final) break;
    }
    check(status != json::Check::Status::More, "the check in pieces gave no answer at the end");
    check((status == json::Check::Status::Value) == want.has_value(),
          "the check in pieces and the reference scanner disagree");
    if (want) {
        check(checker.begin() == static_cast<std::size_t>(want->data() - text.data()) &&
                  checker.end() - checker.begin() == want->size(),
              "the check in pieces found another value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    auto first = json::firstValue(text);
    bool whole = json::wholeValue(text);
    check(sameSpan(first, json_reference::firstValue(text)),
          "the first value differs from the reference scanner's");
    check(whole == json_reference::wholeValue(text),
          "the whole-value check differs from the reference scanner's");
    checkPieces(text, first);

    // nlohmann skips a byte-order mark and stops at a zero byte; we take both for bytes that are no
    // JSON.
    if (!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == text.npos &&
        nlohmann::json::accept(text.begin(), text.end()))
        check(whole, "a strict JSON document was refused");
    if (whole) check(first.has_value(), "a whole value without a first value");

    if (first) {
        check(within(*first, text), "the first value lies outside the text");
        check(allSpace(text.substr(0, first->data() - text.data())), "text before the value");
        auto rest = text.substr(first->data() + first->size() - text.data());
        check(whole == allSpace(rest), "whole value and first value disagree");
        check(json::wholeValue(*first), "the first value is not whole");
        auto again = json::firstValue(*first);
        check(again && again->data() == first->data() && again->size() == first->size(),
              "the first value of the first value differs");
        json::Check watcher(true);
        if (watcher.feed(text, true) == json::Check::Status::Value && watcher.plain())
            check(json::compact(*first) == *first, "a value called plain changes when compacted");
        checkWriters(*first);
        checkMembers(*first);
    } else {
        check(json::parse(text).is_null(), "a tree from text that is no value");
        check(json::compact(text).empty(), "compact text from text that is no value");
    }

    // A request body, as every route reads it.
    Request req;
    req.method = "POST";
    req.body = std::string(text);
    auto body = readBody(req);
    check(body.has_value() == first.has_value(), "readBody and the scanner disagree");
    if (!body) return 0;
    check(body->value() == *first, "readBody's value differs from the first value");
    check(within(body->value(), req.body), "readBody's value lies outside the body");

    auto members = json::members(body->value());
    std::vector<std::string> keys = {"data", "DATA", "name", "doc", "parts", "id", "url", "day"};
    for (const auto& m : members) keys.push_back(m.key);
    for (const auto& key : keys) {
        // Raw fields: the exact bytes of the last member whose key matches without case.
        const json::Member* want = nullptr;
        for (const auto& m : members)
            if (json::sameKey(m.key, key)) want = &m;
        auto raw = body->raw(key);
        check(raw.has_value() == (want != nullptr), "a raw field found or missed wrongly");
        if (raw) {
            check(*raw == want->value, "a raw field's bytes differ from its member");
            check(within(*raw, req.body), "a raw field lies outside the body");
        }
        checkReads(body->tree(), key);
    }
    return 0;
}
