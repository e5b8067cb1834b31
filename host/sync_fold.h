#pragma once
// Two or more computers keeping one ledger: what a save changed, as operations on records by id,
// and the deterministic fold of every computer's operations into the ledger. No file is read or
// written here: the caller keeps the change files, the fold's state and the snapshots.
//
// The caller's part, in short:
//   - A save with the folder connected: save(stored, window's text, ...) gives the text to store
//     and the ops to write, whole, into a change file of this computer (toLines). When the text
//     is not the window's own, the window is to load it.
//   - Ops read from the folder, this computer's own among them or not, go to fold() with the
//     stored ledger; what it gives is stored. Lines that are not whole are passed over by
//     fromLines and come again with the whole file.
//   - meet() every computer of the folder, this one too, as soon as it is known: the state keeps
//     what a computer has not yet seen for as long as one of them has not.
//   - The state (toText) is kept beside the ledger and goes into each snapshot with it. The clock
//     restarts as Clock(id, state.top()). A computer that starts from a snapshot folds every
//     change file of the folder before its first change of its own.
//   - A change file may go once every op in it is at or below stable() for its computer and below
//     the folded() point of the newest snapshot.
//   - An op is known by its computer and sequence number: a second op under the same two (a copied
//     profile writing on) is passed over here; telling it is the caller's, by the lines.
//   - review() is the list to show; settle() gives the op that takes one of its values, to fold
//     and write like a save's. The ops of a table and id, with their computers and `at`, are a
//     record's history.
//
// The document is the ledger as the window stores it: {"members": [...], "entries": [...],
// "cur": ..., "settings": {...}, "yz": [...], ...}. Every top-level list of objects that carry a
// text "id" is a table of records ("members", "entries", "yz" and any list a later version adds);
// "settings" is one record of fields; "cur" (the congregant open in this window) is this
// computer's own and never travels; every other top-level key is a field of the document record
// (table "", id ""). Fields are whatever keys a record holds, known here or not, so that the
// fields of later versions travel as well.
//
// Order. Per field the value with the later clock wins, ties impossible (the clock ends with the
// computer's id). A write "has seen" another when its computer had folded that one before making
// it: same computer and an earlier sequence number, or its `seen` point for the other's computer
// at or past the other's sequence number. Two writes of one field where neither has seen the other
// are a clash: the later is in the ledger, both are in the review list with their computers and
// times, until a write that has seen them both (taking one of them from the list, or any later
// change of that field) settles it. A record deleted on one computer and changed or deleted on
// another without either having seen the other stays deleted; the change is in the review list
// with the record as it stood, which a Make op from this computer brings back.
//
// Donation receipts. An entry with a number `drec` > 0 is a donation receipt: once given it is
// never changed nor deleted but for its reporting (`rep`, `repNo`). A change of another field of
// it, or its deletion, made apart from the write that gave the number or after it, is not taken
// on any computer, in whatever order the ops come, and is in the review list (kind Receipt) until
// settled; a write of the same value again is no change. The write that gives the number carries
// every field of the record (a save that gives one on an existing entry sends all of it), so the
// receipt is what it was given as on every computer.
//
// Record order in the folded ledger: the records of the base in their order, then each record the
// base did not hold, in the order of the clocks of the ops that made them. A record's keys (and
// the document's) are in the order of the latest op that gave one; keys it did not list go after
// the last key, from the end, that sorts before them. When the window only appends records (its
// usual way), the fold of a save's own ops gives back the saved text byte for byte.
//
// Clocks far off. A received clock ahead of this computer's own time is still taken (the clock
// moves to it, so that order is kept: a later change here still comes after it); the fold reports
// each computer whose clock was more than kFarMs ahead of the time it was given, for the status.
//
// Receipt numbers. Each computer gives receipts from its own series and no two ever meet:
//   - A computer's slot is 0 for the one that connected the folder first, and for each computer
//     that joins the lowest slot no computer of the folder holds (the caller keeps it with the
//     computer's name). Slots go from 0 to kSlots - 1.
//   - Slot s gives the numbers s * kSlotSize + 1 ... (s + 1) * kSlotSize - 1, counting with the
//     settings field recField(s): "rec" for slot 0, so the first computer's numbers and the
//     stored files are exactly as today's program writes and reads them; "rec1", "rec2" ... for
//     the others, each holding its series' next number.
//   - The fold takes the largest value ever written of each of these fields (a counter never goes
//     back), not the value with the later clock.
//   - The page's part: normalize keeps the fields recField(s) and raises each above the highest
//     `rec` of the entries in its own series only (not above all entries: a joined computer's
//     numbers must not push the first's into its series); a receipt is given from this computer's
//     slot's field; a number n of slot s > 0 is shown as slotMark(s) + (n - s * kSlotSize), e.g.
//     1000007 as "ב-7". Today's program, reading such a file, only moves its counter past them.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"

namespace fold {

// A hybrid logical clock's time: the wall clock in milliseconds, a counter for events within one
// millisecond (or while the wall clock lags a time taken from another computer), and the id of
// the computer that made it, which breaks every tie.
struct Hlc {
    std::int64_t wall = 0;
    std::uint32_t count = 0;
    std::string computer;

    auto operator<=>(const Hlc&) const = default;
    bool operator==(const Hlc&) const = default;

    // "<wall>.<count>.<computer>", wall and count in decimal; parse takes that form back.
    std::string text() const;
    static std::optional<Hlc> parse(std::string_view text);
};

// A received clock more than this ahead of the receiver's own time is reported as far off.
inline constexpr std::int64_t kFarMs = 5 * 60 * 1000;

// This computer's clock. tick: the time of a new local change; receive: takes in a time seen in
// another computer's ops, true when it was far ahead of nowMs.
class Clock {
public:
    explicit Clock(std::string computer, Hlc last = {});
    Hlc tick(std::int64_t nowMs);
    bool receive(const Hlc& seen, std::int64_t nowMs);
    const Hlc& last() const { return last_; }
    const std::string& computer() const { return computer_; }

private:
    std::string computer_;
    Hlc last_;
};

// One field of an op and its new value. A key a save left out of a record is no change: a window
// leaves out only the keys its version does not know, which a later version elsewhere still needs.
struct Field {
    std::string name;
    json::Value value;
    bool operator==(const Field&) const = default;
};

// An operation on one record.
struct Op {
    enum class Kind : std::uint8_t {
        Make,  // the record is new (or brought back): fields are all of it
        Edit,  // fields changed
        Drop,  // the record was deleted
    };
    std::string table;  // "members", "entries", "yz", other lists; "settings"; "" the document
    std::string id;     // the record's id; "" for settings and the document
    Kind kind = Kind::Edit;
    std::vector<Field> fields;  // in the record's key order
    // Edit: the record's keys in order, when the save added a key to it or moved one (a Make's
    // order is that of its fields). The keys take the order of the latest such op.
    std::vector<std::string> order;
    Hlc clock;              // clock.computer is the computer that made it
    std::uint64_t seq = 0;  // 1, 2, 3 ... per computer, no gaps
    std::int64_t at = 0;    // that computer's own wall time, for people to read
    // Per other computer, the sequence number up to which this computer had folded all of its
    // ops when it made this one (its State::folded()); sorted by computer.
    std::vector<std::pair<std::string, std::uint64_t>> seen;

    bool operator==(const Op&) const = default;
};

// One op as one line of a change file (no line break), and back; nullopt for a line that is not
// one (cut short, damaged, or from a later version that changed the form).
std::string toLine(const Op& op);
std::optional<Op> fromLine(std::string_view line);
// Ops one a line, each line ending in "\n"; fromLines skips lines that are not ops, counting them
// in *bad when given (a file cut short has its last line so).
std::string toLines(std::span<const Op> ops);
std::vector<Op> fromLines(std::string_view text, std::size_t* bad = nullptr);

// A value of the review list: a field's value (or, for a deletion's change, the fields it
// changed), which computer wrote it and when. dropped: this one is the deletion.
struct Version {
    json::Value value;
    bool dropped = false;
    Hlc clock;
    std::int64_t at = 0;
};

struct ReviewItem {
    enum class Kind : std::uint8_t {
        Field,    // one field written apart on two or more computers
        Deleted,  // a record deleted on one computer and changed apart on another
        Receipt,  // changes of a donation receipt (or its deletion) that were not taken
    };
    Kind kind = Kind::Field;
    std::string table, id;
    std::string field;  // Field: the field's name
    // Field: every value written apart, the one in the ledger first, then by clock, latest first.
    // Deleted: the deletion(s) first, then the changes made apart from them.
    // Receipt: the changes not taken (the fields each op tried), latest first; a deletion with
    // dropped set.
    std::vector<Version> values;
    // Deleted: the record as the fold holds it (every change taken in), for a Make op that brings
    // it back. Receipt: {"drec": the receipt's number}.
    json::Value record;
};

// What the fold keeps beside the ledger so that later ops fold as if every op had come at once:
// the writes not yet seen by every computer, the records deleted, the ops of each computer
// folded, the open clashes; of a write every computer has seen, only the clock of a winner (a
// record's Make, a field's last writer), for a computer that joined from an older snapshot. Its
// JSON keeps those clocks compact, in base 36, a record's Make as its distance from the one
// before of the same computer: about 15 bytes a record made through the sync, an eighth of the
// record's own size in the ledger. fromJson also reads the form of before, each clock a text.
class State {
public:
    State();
    ~State();
    State(const State&);
    State& operator=(const State&);
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;

    // As one JSON text, for the caller's file and for snapshots, written without building a
    // tree; fromJson gives nullopt for a parsed value that is not one.
    std::string toText() const;
    static std::optional<State> fromJson(const json::Value&);

    // Per computer, the sequence number up to which every op of it has been folded (with every op
    // those had seen): what the next local op carries as `seen`, and "the point it has folded every
    // computer to" of a snapshot.
    std::map<std::string, std::uint64_t> folded() const;
    // Per computer, the sequence number every computer known has folded it to (by the `seen` of
    // their ops): change files wholly below it may be removed.
    std::map<std::string, std::uint64_t> stable() const;
    // The last sequence number of computer's ops folded (0 when none).
    std::uint64_t last(const std::string& computer) const;
    // The latest clock of every op folded.
    Hlc top() const;
    // Counts a computer of the folder among those every write must be seen by before the state
    // forgets it, also before any op of it has come (the fold meets the others by their ops).
    void meet(const std::string& computer);
    // True when the op was folded already.
    bool has(const Op& op) const;
    // The open clashes, in a fixed order (table, id, field).
    std::vector<ReviewItem> review() const;

    struct Impl;

private:
    Impl* impl_;
    friend struct Folding;
};

// The ops a save made: `before` is the stored document, `after` the window's text of the save.
// Each op gets a tick of clock, the next sequence numbers of clock.computer() after
// state.last(...), `at` = nowMs, and state.folded() as `seen`. Records are matched by id: what the
// two texts share at their beginning and end is taken over without being read again, and a record
// whose bytes did not change is passed over without being parsed. `before`, the host's own text,
// is walked for its structure only; `after` is checked where it differs. nullopt when either is
// not a JSON object.
std::optional<std::vector<Op>> diffOps(std::string_view before, std::string_view after,
                                       const State& state, Clock& clock, std::int64_t nowMs);

struct Folded {
    std::string ledger;    // the document with the ops folded in
    bool changed = false;  // ledger differs from the text given
    // Computers whose clock was more than kFarMs ahead of nowMs, with the latest such clock.
    std::vector<Hlc> clocksAhead;
};

// Folds ops (any order, duplicates, ops already folded) into the document `ledger`, with `state`
// the state that came with it (a new State for a ledger no op has touched yet): gives the new
// document and moves state on. The same set of ops folded in any order, in one call or many,
// gives the same document byte for byte and the same review list (the state itself may keep more
// or less of what no op still to come can change). clock, when given, receives every
// op's clock. `ledger` is the host's own text, walked for its structure only (a week of another
// computer's changes folds into the largest ledger in a fifteenth of the time reading it into a
// tree takes). nullopt (state untouched) when ledger is not a JSON object.
std::optional<Folded> fold(std::string_view ledger, State& state, std::span<const Op> ops,
                           Clock* clock = nullptr, std::int64_t nowMs = 0);

// The op that settles a review item by taking values[pick]: for a field, an Edit writing that
// value; for a deleted record, pick 0 keeps it deleted (a Drop that has seen the changes) and any
// other brings it back (a Make of item.record); for a receipt, whatever the pick, the receipt as
// it is (an Edit writing its number again, having seen the changes not taken). nullopt when pick
// is past the values.
std::optional<Op> settle(const ReviewItem& item, std::size_t pick, const State& state, Clock& clock,
                         std::int64_t nowMs);

// A value's text as the window's JSON.stringify writes it (the text of every record the fold
// writes).
std::string stringify(const json::Value& v);

// A save of this computer's window with the folder connected: the ops it made (diffOps, which
// `ops` receives) folded onto `before` as every other computer will fold them, with the keys that
// are this computer's own ("cur") as `after` has them. This is the text to store: when the window
// only appended records and changed them in place, it is `after` byte for byte; else the window
// is to load it. nullopt (state untouched) when either text is not a JSON object.
std::optional<Folded> save(std::string_view before, std::string_view after, State& state,
                           Clock& clock, std::int64_t nowMs, std::vector<Op>* ops = nullptr);

// Receipt series (see above).
inline constexpr int kSlots = 10;
inline constexpr std::int64_t kSlotSize = 1000000;
std::string recField(int slot);  // "rec", "rec1", ... "rec9"
std::string slotMark(int slot);  // "" for 0, "ב-" for 1, "ג-" for 2 ...
// The slot whose counter a settings field is, or -1.
int recSlot(std::string_view field);

}  // namespace fold
