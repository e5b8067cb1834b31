// Folding two and three computers' changes: random edits delivered late, out of order and twice,
// checked against the rule itself worked out from every op at once; and hand cases.

#include "sync_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

using fold::Op;
using json::Value;

// 24 * 60 * 60 * 1000 milliseconds. It serves as the error between two computers' clocks, and is
// added by hand where a test calls the fold directly with the time of the computer that runs a day
// ahead.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01

Value doc(std::string_view text) { return json::parse(text); }

// The ledger without what is each computer's own (the congregant open in its window).
std::string shared(const std::string& ledger) {
    // The "cur" key makes no op when it changes, so after a full exchange it may still differ.
    // What is left is compared as text, so the order of keys and of records has to agree as well
    // as the values.
    Value d = doc(ledger);
    d.erase("cur");
    return fold::stringify(d);
}

// Tests reach into this by position: members[0] is m1, entries[0] is e1. settings.rec holds the
// next receipt number, 2, because e1 already carries 1; a rec of 0, as on e2, means no receipt.
// Changing a value or the order here changes what many hand cases expect.
std::string baseLedger() {
    return R"({"members":[{"id":"m1","name":"משה","phone":"050-1","dues":0},)"
           R"({"id":"m2","name":"אברהם","phone":"","dues":50},{"id":"m3","name":"יצחק","phone":"",)"
           R"("dues":0}],"entries":[{"id":"e1","member":"m1","amt":12.5,"rec":1},)"
           R"({"id":"e2","member":"m2","amt":-3,"rec":0}],"cur":"","settings":{"name":"",)"
           R"("phone":"","rec":2},"yz":[{"id":"y1","member":"m1","name":"שרה"}]})";
}

// The review list as text, to compare one computer's with another's.
std::string reviewText(const fold::State& st) {
    // Clocks and times are part of the text, so two lists match when they name the same writes in
    // the same order, not merely the same values.
    Value out = Value::array();
    for (auto& item : st.review()) {
        Value v = {{"kind", int(item.kind)}, {"table", item.table},   {"id", item.id},
                   {"field", item.field},    {"record", item.record}, {"values", Value::array()}};
        for (auto& x : item.values)
            v["values"].push_back({{"value", x.value},
                                   {"dropped", x.dropped},
                                   {"clock", x.clock.text()},
                                   {"at", x.at}});
        out.push_back(v);
    }
    return fold::stringify(out);
}

// One computer of the test: its ledger text, its fold state and its clock, which have to move
// together. save() turns an edited document into ops and keeps them in made; take() folds ops that
// came from elsewhere. Whoever plays the network copies made from one computer to take() of
// another.
struct Computer {
    std::string id;
    // Picks the series its receipt numbers come from: slot 0 uses settings.rec, slot 1
    // settings.rec1 with numbers from 1000001.
    int slot;
    std::int64_t offset;  // its clock against the others'
    fold::Clock clock;
    fold::State state;
    std::string ledger;
    // Its own ops in the order written; ops taken from others are not added. Tests may hand over
    // the whole list again and again, since the fold has to bear repeats.
    std::vector<Op> made;

    Computer(std::string name, int s, std::int64_t off, std::string text)
        : id(name), slot(s), offset(off), clock(name), ledger(std::move(text)) {}

    // A save of the window: the document as it now stands. asSaved: the window only appended or
    // changed in place what it may change, so the fold gives back what it saved.
    void save(const Value& d, std::int64_t now, bool asSaved = true) {
        // The caller passes true time and the offset is added below, so a computer with a wrong
        // clock stamps its ops wrongly while the test keeps one timeline. A failed ASSERT here
        // leaves save() alone, not the test, which is why callers look at HasFatalFailure().
        std::string after = fold::stringify(d);
        std::vector<Op> ops;
        auto r = fold::save(ledger, after, state, clock, now + offset, &ops);
        ASSERT_TRUE(r);
        if (asSaved) {
            ASSERT_EQ(r->ledger, after);
        }
        // The ledger kept is the one the fold gave back, not the text the window saved: where a
        // receipt was altered the two differ, and the next diff must start from what is stored.
        ledger = r->ledger;
        made.insert(made.end(), ops.begin(), ops.end());
    }

    bool take(std::span<const Op> ops, std::int64_t now) {
        // False comes back both when the fold refuses and when the ops brought nothing new; on a
        // refusal the ledger stays as it was.
        auto r = fold::fold(ledger, state, ops, &clock, now + offset);
        if (!r) return false;
        ledger = r->ledger;
        return r->changed;
    }
};

// The pointer leads into the list itself, so it holds as long as the document lives and the list
// is not changed. A missing id gives nullptr.
Value* find(Value& list, const std::string& id) {
    for (auto& r : list)
        if (r["id"] == id) return &r;
    return nullptr;
}

// An entry without "drec" counts as 0 and so as no receipt.
bool isReceipt(const Value& r) { return r.value("drec", 0) > 0; }

// One change as the window makes them: a record added, changed or deleted, a settings field, a
// receipt given from this computer's own series, a key of the document, the open congregant. And
// some the window never makes: a donation receipt given, then changed or deleted as another
// version or a hand might, which the fold does not take.
void randomEdit(Computer& c, std::mt19937& rnd, std::int64_t now, int& serial) {
    Value d = doc(c.ledger);
    // n must be above zero, as rnd() % 0 is undefined; that is why lists are tested for being
    // empty before one of their records is picked.
    auto pick = [&](int n) { return static_cast<int>(rnd() % n); };
    if (pick(6) == 0 && !d["entries"].empty()) {
        // A donation receipt: on a new payment, or given to one there.
        Value given = {{"don", true},
                       {"drec", c.slot * fold::kSlotSize + ++serial},
                       {"rep", ""},
                       {"repNo", ""}};
        Value& list = d["entries"];
        // Half the time a new payment of 36 that already carries the receipt, otherwise a payment
        // picked from the list. The id reuses the serial just raised for drec, so it is new as
        // well.
        if (pick(2)) {
            Value e = {{"id", c.id + std::to_string(serial)}, {"amt", 36}};
            e.update(given);
            list.push_back(e);
        } else {
            Value& e = list[pick(static_cast<int>(list.size()))];
            // A payment that has its receipt keeps it. Giving a second number would be a change of
            // a receipt, which belongs to the edits further down.
            if (!isReceipt(e)) e.update(given);
        }
        c.save(d, now, false);
        return;
    }
    // The choices are few on purpose of the rule being tested: two computers often write the same
    // field of one record, at times with the same value, which must not be listed as a clash.
    // "050-1" is also what m1 starts with, so some edits change nothing.
    const char* phones[] = {"050-1", "050-2", "052-3", ""};
    const char* tables[] = {"members", "entries", "yz"};
    std::string table = tables[pick(3)];
    Value& list = d[table];
    // Eight equal chances, two of them for changing a field of a record, as that is where clashes
    // come from.
    switch (pick(8)) {
        case 0: {
            Value r = Value::object();
            r["id"] = c.id + std::to_string(++serial);
            r["name"] = "n" + std::to_string(pick(3));
            r["phone"] = phones[pick(4)];
            list.push_back(r);
            break;
        }
        case 1:
        case 2:
            if (!list.empty()) {
                Value& r = list[pick(static_cast<int>(list.size()))];
                const char* fields[] = {"phone", "name", "email"};
                std::string f = fields[pick(3)];
                // The value may equal the one there, and "email" is a key the base records lack,
                // so this also adds new keys.
                r[f] = f == "phone" ? Value(phones[pick(4)]) : Value("v" + std::to_string(pick(3)));
            }
            break;
        case 3:
            // In "entries" this can hit a given receipt, which the fold then puts back.
            if (!list.empty()) list.erase(list.begin() + pick(static_cast<int>(list.size())));
            break;
        // A receipt as the window gives it: the number is taken from this computer's counter and
        // the counter moves on in the same save. On slot 0 the first is 2 and rec becomes 3; on
        // slot 1 there is no counter yet, so the first is 1 * 1000000 + 1 = 1000001 and rec1
        // becomes 1000002.
        case 4: {
            std::string key = fold::recField(c.slot);
            auto& s = d["settings"];
            std::int64_t n =
                s.contains(key) ? s[key].get<std::int64_t>() : c.slot * fold::kSlotSize + 1;
            Value e = Value::object();
            e["id"] = c.id + std::to_string(++serial);
            e["member"] = "m1";
            e["amt"] = 18;
            e["rec"] = n;
            d["entries"].push_back(e);
            s[key] = n + 1;
            break;
        }
        case 5:
            d["settings"][pick(2) ? "name" : "phone"] = "s" + std::to_string(pick(3));
            break;
        case 6:
            // A key of the document that is no table of records: it travels as a field of the
            // document, in an op with an empty table and id.
            d["tags"] = Value::array({pick(3)});
            break;
        default:
            // Changes the ledger of this computer and makes no op, so nothing of it may show up
            // elsewhere.
            d["cur"] = "m" + std::to_string(1 + pick(3));
            break;
    }
    // A receipt changed or deleted comes back: the window is to load the text stored.
    Value was = doc(c.ledger);
    c.save(d, now, std::ranges::none_of(was["entries"], isReceipt));
}

// ---- The rule, from every op at once.

bool saw(const Op& x, const Op& y) {
    if (x.clock.computer == y.clock.computer) return x.seq > y.seq;
    for (auto& [c, n] : x.seen)
        if (c == y.clock.computer) return n >= y.seq;
    return false;
}

// One write with the op that made it. For a field the value is the field's; for a record's life it
// is true for a Make and false for a Drop. The pointer leads into the caller's vector of ops,
// which must not grow or move meanwhile.
struct W {
    const Op* op;
    Value value;
};

// The writes none of the others had seen.
std::vector<W> standing(const std::vector<W>& all) {
    // One later write that had seen it is enough to put a write out. If B wrote after seeing A's
    // and C wrote seeing neither, A's goes and both B's and C's stand. An empty list gives an
    // empty one.
    std::vector<W> out;
    for (auto& w : all)
        if (std::ranges::none_of(all,
                                 [&](const W& x) { return x.op != w.op && saw(*x.op, *w.op); }))
            out.push_back(w);
    return out;
}

const W& latest(const std::vector<W>& ws) {
    // Needs at least one write, since the end of an empty list would be read otherwise.
    return *std::ranges::max_element(ws,
                                     [](auto& a, auto& b) { return a.op->clock < b.op->clock; });
}

using RecKey = std::pair<std::string, std::string>;

// The ledger, the review list and the receipts, checked against the rule.
void checkAgainstRule(const std::string& base, const std::vector<Op>& ops,
                      const std::string& ledger, const fold::State& state) {
    // Every write is gathered under its record first, field by field, with Make and Drop apart in
    // life. The order of ops plays no part, so the result can be held against ledgers that were
    // folded in any order.
    std::map<RecKey, std::map<std::string, std::vector<W>>> fields;
    std::map<RecKey, std::vector<W>> life;
    std::map<std::string, std::int64_t> counters;
    for (auto& op : ops) {
        RecKey k{op.table, op.id};
        if (op.kind != Op::Kind::Edit) life[k].push_back({&op, op.kind == Op::Kind::Make});
        for (auto& f : op.fields) {
            // The id names the record and is already in the key; it is not a value two computers
            // could disagree on.
            if (f.name == "id") continue;
            // Receipt counters follow a rule of their own: the highest value holds, whatever the
            // clocks say. They are kept out of fields so that they are not expected to go to the
            // latest writer or to be listed as a clash.
            if (op.table == "settings" && fold::recSlot(f.name) >= 0)
                counters[f.name] = std::max(counters[f.name], f.value.get<std::int64_t>());
            else
                fields[k][f.name].push_back({&op, f.value});
        }
    }
    Value now = doc(ledger), was = doc(base);
    // Finds what a key stands for: the document itself for an empty table, the settings object, or
    // a record of a list. nullptr means the record, or its whole table, is not there.
    auto recordIn = [&](Value& d, const RecKey& k) -> Value* {
        if (k.first.empty()) return &d;
        if (k.first == "settings") return &d["settings"];
        return d.contains(k.first) ? find(d[k.first], k.second) : nullptr;
    };
    auto review = state.review();
    // Gathers the clocks of all values in the matching items. No item gives an empty set, so one
    // comparison covers both "listed with these writes" and "not listed".
    auto listed = [&](fold::ReviewItem::Kind kind, const RecKey& k, const std::string& f) {
        std::set<fold::Hlc> clocks;
        for (auto& item : review)
            if (item.kind == kind && item.table == k.first && item.id == k.second &&
                item.field == f)
                for (auto& v : item.values) clocks.insert(v.clock);
        return clocks;
    };
    // Each item the rule calls for is counted on the way and compared with the list's length at
    // the end. Without this an item listed for no reason would go unnoticed.
    std::size_t expectedItems = 0;
    // Both maps are needed: a deleted record may have no field writes, and an edited one no Make
    // or Drop.
    std::set<RecKey> keys;
    for (auto& [k, v] : fields) keys.insert(k);
    for (auto& [k, v] : life) keys.insert(k);
    std::set<RecKey> receipts;  // their own rule, checked by hand cases
    // One op that ever set a number above zero makes the record a receipt for the whole check,
    // even if other ops tried to change or delete it.
    for (auto& op : ops)
        for (auto& f : op.fields)
            if (f.name == "drec" && f.value.get<int>() > 0) receipts.insert({op.table, op.id});
    for (auto& item : review)
        if (item.kind == fold::ReviewItem::Kind::Receipt) {
            EXPECT_TRUE(receipts.contains({item.table, item.id})) << item.id;
            // How many items a receipt brings is not worked out here, so those found are counted
            // as expected.
            ++expectedItems;
        }
    for (auto& k : keys) {
        if (receipts.contains(k)) {
            // Given, it stays.
            Value* r = recordIn(now, k);
            ASSERT_NE(r, nullptr) << k.second;
            EXPECT_TRUE(isReceipt(*r)) << k.second;
            continue;
        }
        // The settings and the document itself have no Make or Drop, so lives is empty for them
        // and inBase decides that they are there.
        auto lives = standing(life[k]);
        // Any deletion still standing wins, even next to a Make that had not seen it. To bring a
        // record back, a Make must have seen the deletion.
        bool dead = std::ranges::any_of(lives, [](const W& w) { return !w.value.get<bool>(); });
        bool made = std::ranges::any_of(lives, [](const W& w) { return w.value.get<bool>(); });
        bool inBase = recordIn(was, k) != nullptr;
        Value* r = recordIn(now, k);
        SCOPED_TRACE(k.first + "/" + k.second);
        // Gone if deleted, or if it was neither in the base nor made by an op; in the second case
        // there is no deletion to list, so the check ends there.
        if (dead || (!made && !inBase)) {
            EXPECT_EQ(r, nullptr);
            if (!dead) continue;
            // Changes no deletion had seen are listed with the deletion.
            std::set<fold::Hlc> changes;
            // Only standing writes count, and a change is lost unseen if no standing deletion had
            // seen it. When A deletes m1 while B sets its phone, B's write is expected in the
            // list; had A folded B's write before deleting, it would not be.
            for (auto& [f, ws] : fields[k])
                for (auto& w : standing(ws))
                    if (std::ranges::none_of(lives, [&](const W& d) {
                            return !d.value.get<bool>() && saw(*d.op, *w.op);
                        }))
                        changes.insert(w.op->clock);
            auto got = listed(fold::ReviewItem::Kind::Deleted, k, "");
            if (!changes.empty()) {
                // One item for each record, however many of its changes were lost.
                ++expectedItems;
                // The item also carries the deletion's own clock, so the changes are looked for
                // one by one and the sets are not compared whole.
                for (auto& c : changes) EXPECT_TRUE(got.contains(c)) << c.text();
            } else {
                EXPECT_TRUE(got.empty());
            }
            continue;
        }
        ASSERT_NE(r, nullptr);
        for (auto& [f, ws] : fields[k]) {
            auto top = standing(ws);
            SCOPED_TRACE(f);
            // The ledger shows the latest by clock of the standing writes, whether or not they
            // clash. The latest of all writes would be wrong: a write with a fast clock loses to
            // one that had seen it.
            EXPECT_EQ((*r)[f], latest(top).value);
            std::set<fold::Hlc> clash;
            // Comparing with the first is enough to find a difference. If two wrote "X" and one
            // "Y", all three clocks are expected; if all wrote "X", none are, and the list must
            // have no item for the field.
            bool differ =
                std::ranges::any_of(top, [&](auto& w) { return w.value != top[0].value; });
            if (differ)
                for (auto& w : top) clash.insert(w.op->clock);
            if (!clash.empty()) ++expectedItems;
            EXPECT_EQ(listed(fold::ReviewItem::Kind::Field, k, f), clash);
        }
    }
    EXPECT_EQ(review.size(), expectedItems);
    // Counters never go back, and no two entries carry one receipt number.
    for (auto& [f, n] : counters) EXPECT_GE(now["settings"][f].get<std::int64_t>(), n);
    // Both the numbers in the base and those given since are checked. A rec of 0 or none at all
    // means no receipt and may repeat.
    std::set<std::int64_t> recs;
    for (auto& e : now["entries"]) {
        std::int64_t n = e.value("rec", std::int64_t(0));
        if (n) {
            EXPECT_TRUE(recs.insert(n).second) << "receipt " << n << " twice";
        }
    }
}

// One setup of the random test. computers may be three at most, as there are three clock offsets
// below.
struct Scenario {
    int computers;
    int seeds;
    int steps;
    // When set, the last computer joins at this step from a snapshot of the first (its ledger and
    // state), and the others meet it only some steps later: by then they may have forgotten writes
    // the snapshot had not folded yet, which the joiner's first changes had not seen.
    int joinAt = -1;
};

class Fold : public testing::TestWithParam<Scenario> {};

// For each seed the computers edit and exchange at random, then each gets every op. After that
// they must agree on ledger and review list, folding again must change nothing, folding all ops at
// once onto the base must give the same, and the result must fit the rule.
TEST_P(Fold, EveryComputerEndsWithTheSameLedgerAndTheRuleHolds) {
    const auto sc = GetParam();
    for (int seed = 1; seed <= sc.seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rnd(seed);
        const std::string base = baseLedger();
        // A has the true time, B runs a day ahead and C a day behind, so the order by clock is
        // often not the order in which things were done.
        const std::int64_t offsets[] = {0, kDay, -kDay};  // clocks a day apart
        std::vector<Computer> cs;
        for (int i = 0; i < sc.computers; ++i)
            cs.emplace_back(std::string(1, static_cast<char>('A' + i)), i, offsets[i], base);
        const bool joins = sc.joinAt >= 0;
        // The joiner is the last in cs and takes no part, neither editing nor receiving, until its
        // step comes.
        std::size_t active = joins ? cs.size() - 1 : cs.size();
        // Each computer is told of all that take part, itself included. A state forgets writes
        // once every computer it knows has folded them, so who is known decides how early that
        // happens.
        for (std::size_t i = 0; i < active; ++i)
            for (std::size_t j = 0; j < active; ++j) cs[i].state.meet(cs[j].id);
        std::int64_t now = kStart;
        int serial = 0;
        std::vector<Op> sent;  // what every computer has written so far
        for (int step = 0; step < sc.steps; ++step) {
            // The step may be 0, so two ops can fall on the same millisecond and the clocks have
            // to order them by more than the time.
            now += rnd() % 5000;
            if (joins && step == sc.joinAt) {
                Computer& j = cs.back();
                j.ledger = cs[0].ledger;
                // The snapshot goes through its text and back, as a joiner would get it, so
                // anything the text leaves out would show up as a difference later.
                auto snap = fold::State::fromJson(
                    json::parse(fold::stringify(json::parse(cs[0].state.toText()))));
                ASSERT_TRUE(snap);
                j.state = std::move(*snap);
                // Starting from the highest clock in the snapshot puts the joiner's first op after
                // all the writes it has from there, although its own time is a day behind.
                j.clock = fold::Clock(j.id, j.state.top());
                for (auto& o : cs) j.state.meet(o.id);
                active = cs.size();
            }
            // With joinAt 20 this is step 80 of 120. In the 60 steps between, the joiner already
            // writes while the others may forget without waiting for it.
            if (joins && step == sc.joinAt + 60)
                for (auto& c : cs) c.state.meet(cs.back().id);
            Computer& c = cs[rnd() % active];
            if (rnd() % 3) {
                std::size_t had = c.made.size();
                randomEdit(c, rnd, now, serial);
                // An ASSERT that failed inside save() has only ended save(), so the test has to
                // stop itself here.
                if (HasFatalFailure()) return;
                sent.insert(sent.end(), c.made.begin() + had, c.made.end());
            } else if (!sent.empty()) {
                // Some of what was written, late, out of order, some twice.
                std::vector<Op> batch;
                // One to six ops, each drawn anew from everything written, so a batch can hold an
                // op twice, the computer's own ops, or a late op without the ones before it.
                for (int n = rnd() % 6; n >= 0; --n) batch.push_back(sent[rnd() % sent.size()]);
                c.take(batch, now);
            }
            if (rnd() % 10 == 0) {
                // A restart: the state read back from its file, the clock from its last time.
                auto again = fold::State::fromJson(
                    json::parse(fold::stringify(json::parse(c.state.toText()))));
                ASSERT_TRUE(again);
                c.state = std::move(*again);
                // The clock must go on from its last time and not from zero, or new ops could come
                // before ones this computer has already sent.
                c.clock = fold::Clock(c.id, c.clock.last());
            }
        }
        for (auto& c : cs) {
            // Everything once and the first half a second time, shuffled anew for each computer.
            // From here each has had every op, though no two had them in the same order.
            std::vector<Op> all = sent;
            all.insert(all.end(), sent.begin(), sent.begin() + sent.size() / 2);
            std::shuffle(all.begin(), all.end(), rnd);
            c.take(all, now);
        }
        for (auto& c : cs) {
            ASSERT_EQ(shared(c.ledger), shared(cs[0].ledger)) << c.id;
            // The state must come through its text unchanged: reading it and writing it again
            // gives the same text.
            EXPECT_EQ(fold::stringify(json::parse(
                          fold::State::fromJson(json::parse(c.state.toText())).value().toText())),
                      fold::stringify(json::parse(c.state.toText())));
        }
        // Everything again changes nothing.
        for (auto& c : cs) {
            std::string had = c.ledger;
            EXPECT_FALSE(c.take(sent, now));
            EXPECT_EQ(c.ledger, had);
        }
        // The same ops at once, onto the base, give the same ledger.
        fold::State fresh;
        // A fresh state that knows no other computer gets every op in one call. It shows that the
        // result hangs on the ops alone, not on the batches they came in.
        auto once = fold::fold(base, fresh, sent);
        ASSERT_TRUE(once);
        EXPECT_EQ(shared(once->ledger), shared(cs[0].ledger));
        checkAgainstRule(base, sent, cs[0].ledger, cs[0].state);
        // And the same review list, on every computer and from the ops at once.
        for (auto& c : cs) EXPECT_EQ(reviewText(c.state), reviewText(cs[0].state)) << c.id;
        // The fresh state has to list the same items too: forgetting old writes on the way must
        // not lose or add a clash.
        EXPECT_EQ(reviewText(fresh), reviewText(cs[0].state));
        // The first seed that fails ends the test, and the trace above names it.
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Computers, Fold,
                         testing::Values(Scenario{2, 150, 60}, Scenario{3, 150, 80},
                                         Scenario{3, 300, 120, 20}),
                         [](auto& info) {
                             // The names must differ within the suite. Two setups have three
                             // computers, so the one with a joiner gets the added word: "2", "3"
                             // and "3Joining".
                             return std::to_string(info.param.computers) +
                                    (info.param.joinAt >= 0 ? "Joining" : "");
                         });

// ---- Hand cases.

struct Pair {
    // A keeps the true time and B is a day ahead, so whenever both change one field unseen, B's
    // value is the one in the ledger. Most hand cases count on this.
    Computer a{"A", 0, 0, baseLedger()};
    Computer b{"B", 1, kDay, baseLedger()};
    std::int64_t now = kStart;

    Pair() {
        // Both know both from the start, so neither forgets a write the other has not folded.
        for (auto* c : {&a, &b}) c->state.meet("A"), c->state.meet("B");
    }
    void edit(Computer& c, const std::function<void(Value&)>& f, bool asSaved = true) {
        Value d = doc(c.ledger);
        f(d);
        // Each edit is a second later than the last: the first is at kStart + 1000. Tests that
        // name clocks or times depend on these steps.
        c.save(d, now += 1000, asSaved);
    }
    void exchange() {
        // Both hand over everything they ever wrote, so each exchange after the first also repeats
        // old ops. Edits made between two exchanges have not seen each other, and that is how the
        // cases make clashes.
        now += 1000;
        a.take(b.made, now);
        b.take(a.made, now);
        ASSERT_EQ(shared(a.ledger), shared(b.ledger));
    }
};

// Each case makes one change on A and one on B before they exchange, so neither had seen the
// other. The ledger and the kinds of review items are then checked.
TEST(FoldCases, ConcurrentChangesOfOneRecord) {
    using Kind = fold::ReviewItem::Kind;
    struct Case {
        const char* name;
        std::function<void(Value&)> onA, onB;
        std::function<void(const Value&)> check;
        std::vector<Kind> review;  // the items listed, by kind
    };
    Case cases[] = {
        {"same field",
         [](Value& d) { d["members"][0]["phone"] = "A"; },
         [](Value& d) { d["members"][0]["phone"] = "B"; },
         // B's clock is a day ahead: its value is the later one.
         [](const Value& d) { EXPECT_EQ(d["members"][0]["phone"], "B"); },
         {Kind::Field}},
        {"same field, same value",
         [](Value& d) { d["members"][0]["phone"] = "X"; },
         [](Value& d) { d["members"][0]["phone"] = "X"; },
         [](const Value& d) { EXPECT_EQ(d["members"][0]["phone"], "X"); },
         {}},
        {"two fields",
         [](Value& d) { d["members"][0]["phone"] = "A"; },
         [](Value& d) { d["members"][0]["name"] = "B"; },
         [](const Value& d) {
             EXPECT_EQ(d["members"][0]["phone"], "A");
             EXPECT_EQ(d["members"][0]["name"], "B");
         },
         {}},
        {"delete against change",
         [](Value& d) { d["members"].erase(0); },
         [](Value& d) { d["members"][0]["phone"] = "B"; },
         [](const Value& d) {
             // The deletion holds against the change, so m2 moves up to the first place; B's phone
             // is not lost but listed.
             EXPECT_EQ(d["members"].size(), 2u);
             EXPECT_EQ(d["members"][0]["id"], "m2");
         },
         {Kind::Deleted}},
        {"deleted on both",
         [](Value& d) { d["members"].erase(0); },
         [](Value& d) { d["members"].erase(0); },
         [](const Value& d) { EXPECT_EQ(d["members"].size(), 2u); },
         {}},
        {"settings field",
         [](Value& d) { d["settings"]["name"] = "A"; },
         [](Value& d) { d["settings"]["name"] = "B"; },
         [](const Value& d) { EXPECT_EQ(d["settings"]["name"], "B"); },
         {Kind::Field}},
        {"new record on both",
         [](Value& d) {
             // A's Make is stamped kStart + 1000 and B's a day and 2000 ms after kStart, so a1
             // comes to stand before b1 on both, after the three records of the base.
             d["members"].push_back(Value{{"id", "a1"}, {"name", "A"}});
         },
         [](Value& d) {
             d["members"].push_back(Value{{"id", "b1"}, {"name", "B"}});
         },
         [](const Value& d) {
             // A's was made first by the clocks.
             EXPECT_EQ(d["members"][3]["id"], "a1");
             EXPECT_EQ(d["members"][4]["id"], "b1");
         },
         {}},
        {"a key one version does not know",
         [](Value& d) { d["members"][0]["email"] = "a@x"; },
         [](Value& d) { d["members"][0]["phone"] = "B"; },
         [](const Value& d) {
             EXPECT_EQ(fold::stringify(d["members"][0]),
                       R"({"id":"m1","name":"משה","phone":"B","dues":0,"email":"a@x"})");
         },
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.edit(p.a, c.onA);
        p.edit(p.b, c.onB);
        p.exchange();
        if (HasFatalFailure()) return;
        // Looking at A is enough, as exchange() has already checked that B's ledger is the same.
        c.check(doc(p.a.ledger));
        std::vector<Kind> kinds;
        for (auto& item : p.a.state.review()) kinds.push_back(item.kind);
        EXPECT_EQ(kinds, c.review);
    }
}

// An answer is an op like any other: settle() makes it, the computer that answered folds it, and
// it goes to the others through made. As it had seen the clashing writes, it puts them out, and
// the item leaves the list on every computer that folds it.
TEST(FoldCases, ReviewItemsSettleEverywhere) {
    // A field: A takes the value that lost.
    {
        Pair p;
        p.edit(p.a, [](Value& d) { d["members"][0]["phone"] = "A"; });
        p.edit(p.b, [](Value& d) { d["members"][0]["phone"] = "B"; });
        p.exchange();
        auto items = p.a.state.review();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].field, "phone");
        ASSERT_EQ(items[0].values.size(), 2u);
        EXPECT_EQ(items[0].values[0].value, "B");  // the one in the ledger first
        EXPECT_EQ(items[0].values[0].clock.computer, "B");
        EXPECT_EQ(items[0].values[1].value, "A");
        // The time A wrote by its own clock: its first edit, at kStart + 1000.
        EXPECT_EQ(items[0].values[1].at, kStart + 1000);
        // Index 1 picks the value that lost. A's time is a day behind B's write, but A's clock has
        // moved past it by folding it, so the answer still comes later.
        auto op = fold::settle(items[0], 1, p.a.state, p.a.clock, p.now + 1);
        ASSERT_TRUE(op);
        // Without this the answer would stay on A, as exchange() passes on what is in made.
        p.a.made.push_back(*op);
        p.a.take(std::span<const Op>(&*op, 1), p.now + 1);
        p.exchange();
        EXPECT_EQ(doc(p.b.ledger)["members"][0]["phone"], "A");
        EXPECT_TRUE(p.a.state.review().empty());
        EXPECT_TRUE(p.b.state.review().empty());
    }
    // A deleted record: B brings it back with its change; or A keeps it deleted.
    for (std::size_t pick : {1, 0}) {
        SCOPED_TRACE(pick);
        Pair p;
        p.edit(p.a, [](Value& d) { d["members"].erase(0); });
        p.edit(p.b, [](Value& d) { d["members"][0]["phone"] = "B"; });
        p.exchange();
        auto items = p.b.state.review();
        ASSERT_EQ(items.size(), 1u);
        // The record is shown as it would be with the change, though the ledger no longer has it;
        // the value further down holds just the changed field.
        EXPECT_EQ(items[0].record["phone"], "B");
        ASSERT_EQ(items[0].values.size(), 2u);
        EXPECT_TRUE(items[0].values[0].dropped);
        EXPECT_EQ(items[0].values[1].value, Value({{"phone", "B"}}));
        // settle() takes the time as given, without Computer's offset, so B's day is added here.
        // Pick 1 is B's change and 0 the deletion.
        auto op = fold::settle(items[0], pick, p.b.state, p.b.clock, p.now + kDay);
        ASSERT_TRUE(op);
        p.b.made.push_back(*op);
        p.b.take(std::span<const Op>(&*op, 1), p.now + kDay);
        p.exchange();
        // Brought back, m1 stands third, after m2 and m3: it takes the place of its new Make and
        // not its old one. It has its old fields again, with B's phone.
        Value d = doc(p.a.ledger);
        if (pick)
            EXPECT_EQ(fold::stringify(d["members"][2]),
                      R"({"id":"m1","name":"משה","phone":"B","dues":0})");
        else
            EXPECT_EQ(d["members"].size(), 2u);
        EXPECT_TRUE(p.a.state.review().empty());
        EXPECT_TRUE(p.b.state.review().empty());
    }
}

// First, changes made after an exchange replace what they had seen without a clash. Then the state
// is looked at to see which writes were forgotten.
TEST(FoldCases, ChangesMadeAfterSeeingOthersAreNoClash) {
    Pair p;
    p.edit(p.a, [](Value& d) { d["members"][0]["phone"] = "A"; });
    p.exchange();
    // B has folded A's phone by now, so this write replaces it. A's next edit is of another
    // record, m2.
    p.edit(p.b, [](Value& d) { d["members"][0]["phone"] = "B"; });
    p.edit(p.a, [](Value& d) { d["members"][1]["phone"] = "A2"; });
    p.exchange();
    EXPECT_TRUE(p.a.state.review().empty());
    EXPECT_EQ(doc(p.a.ledger)["members"][0]["phone"], "B");
    // What every computer has seen leaves the state.
    p.edit(p.a, [](Value& d) { d["settings"]["name"] = "x"; });
    p.edit(p.b, [](Value& d) { d["settings"]["phone"] = "y"; });
    p.exchange();
    p.edit(p.a, [](Value& d) { d["settings"]["name"] = "z"; });
    p.edit(p.b, [](Value& d) { d["settings"]["phone"] = "w"; });
    p.exchange();
    // Only the last round's writes are left: each computer's last op had not seen the other's. Of
    // the others only the winners' clocks stay, for a computer that joins later.
    std::set<std::string> writes, clocksOnly;
    auto st = json::parse(p.a.state.toText());
    for (auto& r : st["recs"]) {
        // A record with any field, life or order entry still holds writes; one without them is
        // kept for its clocks alone.
        bool any = !r["fields"].empty() || !r["life"].empty() || !r["order"].empty();
        (any ? writes : clocksOnly)
            .insert(r["t"].get<std::string>() + "/" + r["i"].get<std::string>());
    }
    EXPECT_EQ(writes, (std::set<std::string>{"settings/"}));
    EXPECT_EQ(clocksOnly, (std::set<std::string>{"members/m1", "members/m2"}));
    // A wrote four ops and B three. The last of each was made before seeing the other's last, so
    // what both are known to have folded ends one short: 3 of A's and 2 of B's.
    EXPECT_EQ(p.a.state.stable(), (std::map<std::string, std::uint64_t>{{"A", 3}, {"B", 2}}));
}

// Guards the order of records when one state no longer has the Make of a record: its place must
// then come from the clock that was kept, or A and C would order X and Y differently.
TEST(FoldCases, ARecordWhoseMakeIsForgottenKeepsItsPlaceByItsClock) {
    // C joins from A's snapshot before B makes X; A and B meet C only later, so A forgets X's
    // Make once both have folded it. C, its clock behind B's, makes Y (earlier than X by the
    // clocks), then takes X and changes it. Y goes before X on every computer, whether A folds
    // C's two ops together or one by one.
    Pair p;
    Computer c("C", 2, 0, p.a.ledger);
    c.state = fold::State::fromJson(json::parse(p.a.state.toText())).value();
    c.clock = fold::Clock("C", c.state.top());
    // C knows all three, while A and B know just each other. That lets A forget without waiting
    // for C.
    for (auto* k : {"A", "B", "C"}) c.state.meet(k);
    p.edit(p.b, [](Value& d) { d["members"].push_back(Value{{"id", "X"}, {"name", "x"}}); });
    p.exchange();
    p.edit(p.a, [](Value& d) { d["settings"]["name"] = "a"; });
    p.exchange();
    // Checks that the setup holds: if B's first op were not yet folded by all whom A knows, X's
    // Make would still be there and the rest would prove nothing.
    ASSERT_EQ(p.a.state.stable()["B"], 1u);  // every computer A knows has folded X
    {
        Value d = doc(c.ledger);
        d["members"].push_back(Value{{"id", "Y"}, {"name", "y"}});
        c.save(d, p.now += 1000);
    }
    c.take(p.b.made, p.now += 1000);
    {
        Value d = doc(c.ledger);
        // Index 4 is X: C's list is m1, m2, m3, Y, X, since X was made a day later by the clocks.
        d["members"][4]["phone"] = "1";
        c.save(d, p.now += 1000);
    }
    ASSERT_EQ(c.made.size(), 2u);
    auto order = [](const std::string& ledger) {
        std::string ids;
        Value d = doc(ledger);
        for (auto& m : d["members"]) ids += m["id"].get<std::string>();
        return ids;
    };
    EXPECT_EQ(order(c.ledger), "m1m2m3YX");
    // Two full copies of A, with its ledger, state and clock, so that both ways of taking C's ops
    // start from the same point.
    Computer once = p.a, oneByOne = p.a;
    once.take(c.made, p.now += 1000);
    for (auto& op : c.made) oneByOne.take(std::span(&op, 1), p.now += 1000);
    EXPECT_EQ(order(once.ledger), "m1m2m3YX");
    // The whole text is compared, "cur" included, as both copies began as the same computer.
    EXPECT_EQ(once.ledger, oneByOne.ledger);
}

// Three computers write one phone in turn, each handing its op just to the next. Their ops are
// then folded by a fresh state in three orders, which must give one ledger and one review item.
TEST(FoldCases, WhatAComputerHadSeenCountsOnlyWithWhatThoseHadSeen) {
    // A's change reached C only through B's, which had seen it: C had not, so C's change clashes
    // with B's; A's, seen by B, is no clash, whichever order a fourth computer gets them in.
    Computer a("A", 0, 0, baseLedger()), b("B", 1, 0, baseLedger()), c("C", 2, 0, baseLedger());
    std::int64_t now = kStart;
    auto phone = [&](Computer& k, const char* v) {
        Value d = doc(k.ledger);
        d["members"][0]["phone"] = v;
        k.save(d, now += 1000);
    };
    phone(a, "A");
    b.take(a.made, now += 1000);
    phone(b, "B");
    c.take(b.made, now += 1000);
    phone(c, "C");
    std::vector<Op> all = {a.made[0], b.made[0], c.made[0]};
    std::vector<std::string> ledgers;
    // Each order starts from an empty state and folds one op at a time, so in the second and third
    // an op arrives before one that its writer had seen.
    for (auto order : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
        fold::State st;
        std::string ledger = baseLedger();
        for (int i : order) ledger = fold::fold(ledger, st, std::span(&all[i], 1)).value().ledger;
        ledgers.push_back(ledger);
        auto items = st.review();
        ASSERT_EQ(items.size(), 1u);
        std::set<std::string> who;
        for (auto& v : items[0].values) who.insert(v.clock.computer);
        // A's is missing because B had seen it. C took B's op before writing, yet the two clash,
        // because C lacked the op of A's that B's was built on.
        EXPECT_EQ(who, (std::set<std::string>{"B", "C"}));
    }
    EXPECT_EQ(ledgers[0], ledgers[1]);
    EXPECT_EQ(ledgers[0], ledgers[2]);
}

// Both have receipt r1 before B's edit; in the last two cases A also gives e1 a receipt that B has
// not seen. B's change or deletion must not reach the ledger but be listed, save for the reporting
// fields, which are taken.
TEST(FoldCases, ADonationReceiptIsNeverChangedNorDeletedButForItsReporting) {
    using Kind = fold::ReviewItem::Kind;
    // What giving a receipt adds to a payment. The number is 2, because r1 below has 1.
    const Value given = {{"don", true}, {"drec", 2}, {"rep", ""}, {"repNo", ""}};
    // The id must be in the list, as the pointer is followed without a look.
    auto entry = [](Value& d, const char* id) -> Value& { return *find(d["entries"], id); };
    struct Case {
        const char* name;
        std::function<void(Value&)> onA, onB;  // onA made apart from onB
        const char* id;                        // the receipt
        // A null here means the record must not have the field at all.
        Value want;                            // its fields after
        // One text for each value listed: "deleted" for a deletion, otherwise the refused fields
        // as name=value with a space between.
        std::vector<std::string> notTaken;     // the review: what was not taken
    };
    Case cases[] = {
        {"changed after it was given",
         nullptr,
         [&](Value& d) { entry(d, "r1")["amt"] = 50; },
         "r1",
         {{"amt", 100}, {"drec", 1}},
         {"amt=50"}},
        {"deleted after it was given",
         nullptr,
         [](Value& d) { d["entries"].erase(d["entries"].size() - 1); },
         "r1",
         {{"amt", 100}, {"drec", 1}},
         {"deleted"}},
        {"reported",
         nullptr,
         [&](Value& d) {
             // rep and repNo may be written after the receipt was given, so nothing is listed in
             // this case.
             entry(d, "r1")["rep"] = "done";
             entry(d, "r1")["repNo"] = "77";
         },
         "r1",
         {{"amt", 100}, {"rep", "done"}, {"repNo", "77"}},
         {}},
        {"given to a payment changed apart",
         [&](Value& d) { entry(d, "e1").update(given); },
         [&](Value& d) {
             // B does not know of the receipt yet. Neither field is taken: amt stays 12.5 as it
             // was when A gave the receipt, and note does not appear.
             entry(d, "e1")["amt"] = 99;
             entry(d, "e1")["note"] = "x";
         },
         "e1",
         {{"amt", 12.5}, {"drec", 2}, {"note", nullptr}},
         {"amt=99 note=\"x\""}},
        {"given to a payment deleted apart",
         [&](Value& d) { entry(d, "e1").update(given); },
         [](Value& d) { d["entries"].erase(0); },
         "e1",
         {{"amt", 12.5}, {"drec", 2}},
         {"deleted"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        // A gives a receipt; both have it.
        p.edit(p.a, [](Value& d) {
            d["entries"].push_back(Value{{"id", "r1"},
                                         {"member", "m1"},
                                         {"amt", 100},
                                         {"don", true},
                                         {"drec", 1},
                                         {"rep", ""},
                                         {"repNo", ""}});
            d["settings"]["drec"] = 2;
        });
        // B must have r1 before its own edit, or there would be nothing for it to change or
        // delete.
        p.exchange();
        if (c.onA) p.edit(p.a, c.onA);
        // A window of another version, say, or a file edited by hand: the save keeps the
        // receipt.
        p.edit(p.b, c.onB, false);
        p.exchange();
        if (HasFatalFailure()) return;
        for (auto* k : {&p.a, &p.b}) {
            Value d = doc(k->ledger);
            Value* r = find(d["entries"], c.id);
            ASSERT_NE(r, nullptr) << k->id;
            // A field that is missing is read as null, to match the nulls in want.
            for (auto& [f, v] : c.want.items())
                EXPECT_EQ(r->contains(f) ? (*r)[f] : Value(), v) << k->id << " " << f;
        }
        auto listed = [&](const fold::State& st) {
            std::vector<std::string> out;
            for (auto& item : st.review()) {
                EXPECT_EQ(item.kind, Kind::Receipt);
                EXPECT_EQ(item.id, c.id);
                for (auto& v : item.values) {
                    // A is the one giving receipts, so whatever was refused has to carry B's
                    // clock.
                    EXPECT_EQ(v.clock.computer, "B");
                    std::string t;
                    if (v.dropped) t = "deleted";
                    for (auto& [f, x] : v.value.items())
                        t += (t.empty() ? "" : " ") + f + "=" + fold::stringify(x);
                    out.push_back(t);
                }
            }
            return out;
        };
        EXPECT_EQ(listed(p.a.state), c.notTaken);
        EXPECT_EQ(reviewText(p.b.state), reviewText(p.a.state));
        // The same ops at once, in either order, give the same.
        std::vector<Op> all = p.a.made;
        all.insert(all.end(), p.b.made.begin(), p.b.made.end());
        for (bool reversed : {false, true}) {
            // The vector is turned round in place, once, on the second pass. B's ops then come
            // before A's and each computer's last op first, so ops wait for those before them.
            if (reversed) std::ranges::reverse(all);
            fold::State st;
            std::string ledger = baseLedger();
            for (auto& op : all) ledger = fold::fold(ledger, st, std::span(&op, 1)).value().ledger;
            EXPECT_EQ(shared(ledger), shared(p.a.ledger)) << reversed;
            EXPECT_EQ(reviewText(st), reviewText(p.a.state)) << reversed;
        }
        // Answered on one computer, it leaves the list on both; the receipt stays as it is.
        auto items = p.b.state.review();
        // In the case of the reporting there is nothing to answer.
        if (items.empty()) continue;
        auto op = fold::settle(items[0], 0, p.b.state, p.b.clock, p.now + kDay);
        ASSERT_TRUE(op);
        std::string had = p.a.ledger;
        p.b.made.push_back(*op);
        p.b.take(std::span<const Op>(&*op, 1), p.now + kDay);
        p.exchange();
        EXPECT_TRUE(p.a.state.review().empty());
        EXPECT_TRUE(p.b.state.review().empty());
        EXPECT_EQ(shared(p.a.ledger), shared(had));
    }
}

// Each computer numbers from its own series, so receipts given apart need no agreement. A gives 2,
// 3 and 4 from rec, and B gives 1000001 and 1000002 from rec1.
TEST(FoldCases, ReceiptSeriesStayApart) {
    Pair p;
    auto give = [&](Computer& c) {
        p.edit(c, [&](Value& d) {
            std::string key = fold::recField(c.slot);
            auto& s = d["settings"];
            std::int64_t n =
                s.contains(key) ? s[key].get<std::int64_t>() : c.slot * fold::kSlotSize + 1;
            d["entries"].push_back(Value{{"id", c.id + std::to_string(n)}, {"rec", n}});
            s[key] = n + 1;
        });
    };
    give(p.a), give(p.a), give(p.b);
    p.exchange();
    // B and A give these without an exchange between them, which is where a shared counter would
    // give one number twice.
    give(p.b);
    give(p.a);
    // A window of today's program writes its counter back lower than the other computer had it
    // (here by hand): the counter still does not go back.
    {
        Value d = doc(p.b.ledger);
        // B has rec at 4 here and A has already moved to 5. B's clock is a day ahead, so if the
        // latest writer won, the 2 would stand and A would give 2 again; the highest value holds
        // instead.
        d["settings"]["rec"] = 2;
        // Done in two steps, diffOps() and fold(), with B's day added to the time by hand.
        auto ops =
            fold::diffOps(p.b.ledger, fold::stringify(d), p.b.state, p.b.clock, p.now + kDay);
        ASSERT_TRUE(ops);
        auto r = fold::fold(p.b.ledger, p.b.state, *ops, &p.b.clock, p.now + kDay);
        ASSERT_TRUE(r);
        p.b.ledger = r->ledger;
        p.b.made.insert(p.b.made.end(), ops->begin(), ops->end());
    }
    p.exchange();
    Value d = doc(p.a.ledger);
    std::vector<std::int64_t> recs;
    for (auto& e : d["entries"]) recs.push_back(e.value("rec", std::int64_t(0)));
    std::ranges::sort(recs);
    // The 0 and the 1 are e2 and e1 of the base; the rest are the five given here, each once.
    EXPECT_EQ(recs, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 1000001, 1000002}));
    EXPECT_EQ(d["settings"]["rec"], 5);
    EXPECT_EQ(d["settings"]["rec1"], 1000003);
    EXPECT_TRUE(p.a.state.review().empty());
    EXPECT_EQ(fold::slotMark(1) + "7", "ב-7");
    EXPECT_EQ(fold::recSlot("rec1"), 1);
    // A key that merely begins like a counter belongs to no series, so it is treated as a plain
    // field.
    EXPECT_EQ(fold::recSlot("record"), -1);
}

TEST(FoldCases, ClockFarAheadIsTakenAndReported) {
    Pair p;
    p.edit(p.b, [](Value& d) { d["members"][0]["phone"] = "B"; });
    // Called directly and not through take(), which does not pass on clocksAhead.
    auto r = fold::fold(p.a.ledger, p.a.state, p.b.made, &p.a.clock, p.now);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->clocksAhead.size(), 1u);
    EXPECT_EQ(r->clocksAhead[0].computer, "B");
    // A change made here after it still comes after it.
    EXPECT_GT(p.a.clock.tick(p.now), p.b.made.back().clock);
    // A clock a minute ahead is no news.
    fold::Clock c("C");
    // receive() tells whether the clock it got is too far ahead: 60000 ms is within bounds, while
    // the day above is not.
    EXPECT_FALSE(c.receive({p.now + 60000, 0, "B"}, p.now));
}

// ---- Parts.

TEST(FoldParts, ValuesAreWrittenAsTheWindowWritesThem) {
    struct Case {
        Value v;
        const char* text;
    };
    // The texts are those JavaScript's JSON.stringify gives. Numbers use the fewest digits that
    // read back the same, with an exponent from 1e21 up and below 1e-6, and -0 is written as 0.
    // Control characters are escaped, but U+2028 and 0x7f go out as they are. A difference here
    // would make an unchanged ledger look changed.
    Case cases[] = {
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {123456789012345680000.0, "123456789012345680000"},
        {0.000001, "0.000001"},
        {-0.0, "0"},
        {1.5e300, "1.5e+300"},
        {100.0, "100"},
        {-3.25, "-3.25"},
        {5e-324, "5e-324"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "100000000000000000000"},
        {std::int64_t(-7), "-7"},
        {"a\x01\x1f\b\t\n\f\r\"\\/\u2028\x7f", R"("a\u0001\u001f\b\t\n\f\r\"\\/)"
                                               "\u2028\x7f\""},
        {Value::parse(R"({"b":[1,true,null],"a":{}})"), R"({"b":[1,true,null],"a":{}})"},
    };
    for (auto& c : cases) EXPECT_EQ(fold::stringify(c.v), c.text);
}

TEST(FoldParts, ClockTextAndOpLines) {
    fold::Hlc h{kStart, 3, "c0ffee"};
    EXPECT_EQ(fold::Hlc::parse(h.text()), h);
    // In turn: nothing, a part missing, a time and a counter that are no numbers, a negative time,
    // and an empty computer.
    for (const char* bad : {"", "1.2", "x.1.a", "1.x.a", "-5.1.a", "1.2."})
        EXPECT_FALSE(fold::Hlc::parse(bad)) << bad;

    fold::Clock clock("A");
    fold::State st;
    // The new name holds a line break, which must stay escaped inside the op's text, as each op
    // has to fit on one line.
    auto ops = fold::diffOps(baseLedger(),
                             R"({"members":[{"id":"m1","name":"משה\n","phone":"050-1","dues":0}],)"
                             R"("entries":[],"settings":{"rec":2}})",
                             st, clock, kStart);
    ASSERT_TRUE(ops);
    std::string lines = fold::toLines(*ops);
    // Starts at a wrong value, so that the 0 checked below must have been written by fromLines().
    std::size_t bad = 9;
    EXPECT_EQ(fold::fromLines(lines, &bad), *ops);
    EXPECT_EQ(bad, 0u);
    // A file cut short: its last line is no op; damaged lines are passed over.
    auto cut = fold::fromLines(lines.substr(0, lines.size() - 5) + "\n{\"t\":1}\n", &bad);
    EXPECT_EQ(cut.size(), ops->size() - 1);
    // The line that was cut and the added one that is JSON but no op.
    EXPECT_EQ(bad, 2u);
    std::string good = fold::toLine(ops->front());
    for (auto [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"\"k\":\"edit\"", "\"k\":\"move\""},
                                                          {"\"n\":1", "\"n\":0"},
                                                          {"\"n\":1", "\"n\":-1"},
                                                          {"\"c\":\"", "\"c\":\"x"},
                                                          {"\"f\":{", "\"f\":[{"}}) {
        // One thing is spoiled at a time: an unknown kind, a number of 0, a negative number, a
        // clock that does not parse, and fields that are no object.
        std::string line = good;
        auto at = line.find(from);
        // If the text sought were missing, nothing would be spoiled and the check would mean
        // nothing.
        ASSERT_NE(at, std::string::npos) << from << " in " << good;
        line.replace(at, from.size(), to);
        EXPECT_FALSE(fold::fromLine(line)) << line;
    }
    EXPECT_TRUE(fold::fromLine(good + "\r"));
}

TEST(FoldParts, AStateFileOfBeforeReadsAsItWas) {
    // Two computers' week: records made, changed, one deleted, a settings field written apart.
    Pair p;
    // The text of the old state below holds the clocks of exactly these steps: this first edit, at
    // kStart + 1000, is its 1767225601000.0.A. Adding, removing or moving an edit or an exchange
    // shifts them and the comparison fails.
    p.edit(p.a, [](Value& d) { d["members"].push_back(Value{{"id", "X"}, {"name", "x"}}); });
    p.edit(p.b, [](Value& d) { d["members"].push_back(Value{{"id", "Y"}, {"name", "y"}}); });
    p.exchange();
    p.edit(p.b, [](Value& d) {
        // Index 3 is X here, behind the three base records.
        d["members"][3]["phone"] = "1";
        d["members"][0]["email"] = "e";
    });
    p.edit(p.a, [](Value& d) { d["members"].erase(1); });
    p.exchange();
    p.edit(p.a, [](Value& d) { d["settings"]["name"] = "a"; });
    p.edit(p.b, [](Value& d) { d["settings"]["name"] = "b"; });
    p.exchange();
    // The same index is now Y, because m2 is gone and the list is m1, m3, X, Y.
    p.edit(p.a, [](Value& d) { d["members"][3]["name"] = "z"; });
    p.edit(p.b, [](Value& d) { d["members"][0]["dues"] = 3; });
    p.exchange();
    // A's state as the program wrote it before its marks were compact.
    const std::string before =
        R"({"folded":{"A":4,"B":5},"known":["A","B"],"ahead":{},"seenBy":{"A":{"B":4},"B":{"A":3}},)"
        R"("top":"1767312011000.0.B","recs":[{"t":"members","i":"X","life":[],"order":[],"fields":{)"
        R"(},"base":{"c":"1767225601000.0.A","n":1,"a":1767225601000},"floors":{"phone":{"c":"17673)"
        R"(12004000.1.B","n":3,"a":1767312004000}},"orderFloor":{"c":"1767312004000.1.B","n":3,"a":)"
        R"(1767312004000}},{"t":"members","i":"Y","life":[],"order":[],"fields":{"name":[{"c":"1767)"
        R"(312008000.1.A","n":4,"a":1767225610000,"s":{"B":4},"v":"z"}]},"base":{"c":"1767312002000)"
        R"(.0.B","n":1,"a":1767312002000}},{"t":"members","i":"m1","life":[],"order":[],"fields":{")"
        R"(dues":[{"c":"1767312011000.0.B","n":5,"a":1767312011000,"s":{"A":3},"v":3}]},"floors":{")"
        R"(email":{"c":"1767312004000.0.B","n":2,"a":1767312004000}},"orderFloor":{"c":"17673120040)"
        R"(00.0.B","n":2,"a":1767312004000}},{"t":"members","i":"m2","life":[{"c":"1767312002000.1.)"
        R"(A","n":2,"a":1767225605000,"s":{"B":1},"v":false}],"order":[],"fields":{},"kept":{"id":")"
        R"(m2","name":"אברהם","phone":"","dues":50}},{"t":"settings","i":"","life":[],"order":[],"f)"
        R"(ields":{"name":[{"c":"1767312008000.0.B","n":4,"a":1767312008000,"s":{"A":2},"v":"b"},{")"
        R"(c":"1767312004000.2.A","n":3,"a":1767225607000,"s":{"B":3},"v":"a"}]}}]})";
    auto read = fold::State::fromJson(doc(before));
    ASSERT_TRUE(read);
    // Both are written by today's code, so the old form has to be read into the very state that
    // the steps above lead to.
    EXPECT_EQ(fold::stringify(json::parse(read->toText())),
              fold::stringify(json::parse(p.a.state.toText())));
    EXPECT_EQ(reviewText(*read), reviewText(p.a.state));
    // Written now, it is smaller, and reads back the same.
    const std::string now = fold::stringify(json::parse(p.a.state.toText()));
    EXPECT_LT(now.size(), before.size());
    auto again = fold::State::fromJson(doc(now));
    ASSERT_TRUE(again);
    EXPECT_EQ(fold::stringify(json::parse(again->toText())), now);
    // Damaged marks are no state.
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"ids\":[\"A\",\"B\"]", "\"ids\":[\"A\"]"},
             {"\"B\":[\"Y\",\"", "\"B\":[\"Y\",\"-"}}) {
        std::string bad = now;
        auto at = bad.find(from);
        // Also fails if the compact form changes so that these pieces no longer occur, instead of
        // letting undamaged text through.
        ASSERT_NE(at, std::string::npos) << from << " in " << now;
        bad.replace(at, from.size(), to);
        EXPECT_FALSE(fold::State::fromJson(doc(bad))) << bad;
    }
}

TEST(FoldParts, WhatASaveChanged) {
    const std::string before = baseLedger();
    // Compares the base with the given text, using a new clock and state each time, and writes
    // each op as "table/id kind name=value". An edit that should make no op gives an empty list.
    auto opsOf = [&](const std::string& after) {
        fold::Clock clock("A");
        fold::State st;
        auto ops = fold::diffOps(before, after, st, clock, kStart);
        EXPECT_TRUE(ops);
        std::vector<std::string> out;
        for (auto& op : ops.value_or(std::vector<Op>{})) {
            std::string s = op.table + "/" + op.id + " " +
                            (op.kind == Op::Kind::Make   ? "make"
                             : op.kind == Op::Kind::Drop ? "drop"
                                                         : "edit");
            for (auto& f : op.fields) s += " " + f.name + "=" + fold::stringify(f.value);
            out.push_back(s);
        }
        return out;
    };
    auto with = [&](const std::function<void(Value&)>& f) {
        Value d = doc(before);
        f(d);
        return fold::stringify(d);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(opsOf(before), V{});
    EXPECT_EQ(opsOf(with([](Value& d) { d["cur"] = "m2"; })), V{});
    EXPECT_EQ(opsOf(with([](Value& d) { d["members"][1]["phone"] = "1"; })),
              V{"members/m2 edit phone=\"1\""});
    EXPECT_EQ(opsOf(with([](Value& d) {
                  // The removal comes first in the edit, but the Make comes first among the ops. A
                  // Make carries the id as one of its fields.
                  d["entries"].erase(0);
                  d["entries"].push_back(Value{{"id", "e9"}, {"amt", 1.5}});
              })),
              (V{"entries/e9 make id=\"e9\" amt=1.5", "entries/e1 drop"}));
    // Keys no version here knows travel; keys left out are no removal.
    EXPECT_EQ(
        opsOf(with([](Value& d) {
            d["members"][2]["email"] = "x@y";
            d["members"][0].erase("dues");
            d["settings"]["theme"] = "dark";
            d["tags"] = Value::array({1});
        })),
        (V{"members/m3 edit email=\"x@y\"", "settings/ edit theme=\"dark\"", "/ edit tags=[1]"}));
    // Records moved but not changed are no change; a list that is not one of records is a field.
    EXPECT_EQ(opsOf(with([](Value& d) { std::swap(d["members"][0], d["members"][2]); })), V{});
    EXPECT_EQ(opsOf(with([](Value& d) {
                  // The list no longer holds records, so it travels whole as a field of the
                  // document, and no deletion of y1 is made.
                  d["yz"] = Value::array({1, 2});
              })),
              (V{"/ edit yz=[1,2]"}));
    fold::Clock clock("A");
    // After a text that is no object or is cut short there are no ops at all, rather than
    // deletions of everything it lacks.
    EXPECT_FALSE(fold::diffOps(before, "[1]", fold::State(), clock, 0));
    EXPECT_FALSE(fold::diffOps(before, "{\"members\":", fold::State(), clock, 0));
}

// Documents as other writers than the window may lay them out: the parts the fast reading takes
// over unchanged, and those it walks, give the ops a whole reading gives.
TEST(FoldParts, WhatASaveChangedInAnyLayout) {
    struct Case {
        const char* name;
        std::string before, after;
        // Empty where the text cannot be read, so that diffOps() must refuse it.
        std::optional<std::vector<std::string>> ops;
    };
    // Closes the document that each text before it leaves open. It is the same on both sides, so
    // none of the expected ops come from it.
    const std::string tail = R"(,"settings":{"rec":2},"cur":""})";
    // Each case sets a trap for finding records without reading everything: a key spelled with an
    // escape, a string that looks like the start of the next record, a list of objects inside a
    // record, a table key that appears twice, of which the last counts. In the broken ones the
    // fault lies in a part that changed, and there must be no ops.
    Case cases[] = {
        {"white space",
         "{ \"members\" : [ {\"id\":\"m1\", \"phone\":\"1\"} ,\n {\"id\":\"m2\"} ] }",
         "{ \"members\" : [ {\"id\":\"m1\", \"phone\":\"2\"} ,\n {\"id\":\"m2\"} ] }",
         std::vector<std::string>{"members/m1 edit phone=\"2\""}},
        {"escaped id and key", R"({"members":[{"id":"a\"b","n":1},{"id":"c","n":1}])" + tail,
         R"({"memb\u0065rs":[{"id":"a\"b","n":2},{"id":"c","n":1}])" + tail,
         std::vector<std::string>{"members/a\"b edit n=2"}},
        {"a record's text like a record's start",
         R"({"members":[{"id":"m1","note":"},{\"id\":\"x\"}"},{"id":"m2"}])" + tail,
         R"({"members":[{"id":"m1","note":"},{\"id\":\"y\"}"},{"id":"m2"}])" + tail,
         std::vector<std::string>{R"(members/m1 edit note="},{\"id\":\"y\"}")"}},
        {"lists inside records",
         R"({"members":[{"id":"m1","kids":[{"id":"k1"}]},{"id":"m2"}])" + tail,
         R"({"members":[{"id":"m1","kids":[{"id":"k2"}]},{"id":"m2"}])" + tail,
         std::vector<std::string>{R"(members/m1 edit kids=[{"id":"k2"}])"}},
        {"two parts", R"({"entries":[{"id":"e1"}],"cur":"","settings":{"rec":2}})",
         R"({"entries":[{"id":"e1"},{"id":"e2","rec":2}],"cur":"","settings":{"rec":3}})",
         std::vector<std::string>{R"(entries/e2 make id="e2" rec=2)", "settings/ edit rec=3"}},
        {"a part added between", R"({"members":[],"settings":{}})",
         R"({"members":[],"yz":[{"id":"y1"}],"settings":{}})",
         std::vector<std::string>{R"(yz/y1 make id="y1")", "/ edit order=members,yz,settings"}},
        {"keys that repeat", R"({"members":[{"id":"m1"}],"members":[{"id":"m2"}]})",
         R"({"members":[{"id":"m1"}],"members":[{"id":"m3"}]})",
         std::vector<std::string>{R"(members/m3 make id="m3")", "members/m2 drop"}},
        {"a broken record", R"({"members":[{"id":"m1","ok":true}])" + tail,
         R"({"members":[{"id":"m1","ok":tru}])" + tail, std::nullopt},
        {"a broken list", R"({"members":[{"id":"m1"}])" + tail,
         R"({"members":[{"id":"m1"},])" + tail, std::nullopt},
        {"cut short", R"({"members":[{"id":"m1"}]})", R"({"members":[{"id":"m1"})", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fold::Clock clock("A");
        auto ops = fold::diffOps(c.before, c.after, fold::State(), clock, kStart);
        // Must come before the texts are compared, as c.ops is empty for unreadable documents.
        ASSERT_EQ(ops.has_value(), c.ops.has_value());
        if (!ops) continue;
        std::vector<std::string> got;
        for (auto& op : *ops) {
            std::string t = op.table + "/" + op.id + " " +
                            (op.kind == Op::Kind::Make   ? "make"
                             : op.kind == Op::Kind::Drop ? "drop"
                                                         : "edit");
            for (auto& f : op.fields) t += " " + f.name + "=" + fold::stringify(f.value);
            // An op has this when a key was added between others: the document's keys in their new
            // order.
            if (!op.order.empty()) {
                t += " order=";
                for (auto& k : op.order) t += (k == op.order.front() ? "" : ",") + k;
            }
            got.push_back(t);
        }
        EXPECT_EQ(got, *c.ops);
        // Folded back onto before, they give after's values.
        fold::State st;
        // Shows that the ops are complete: applied to the old text, they lead to every value of
        // the new one. Values are compared and not text, because the layouts differ.
        auto r = fold::fold(c.before, st, *ops);
        ASSERT_TRUE(r);
        Value want = doc(c.after), now = doc(r->ledger);
        for (auto& [k, v] : want.items())
            if (k != "cur") {
                EXPECT_EQ(now[k], v) << k;
            }
    }
}

TEST(FoldParts, OutOfOrderAndUnknownLedgers) {
    // An edit that comes before the record's Make waits for it, and the record keeps the Make's
    // key order.
    Pair p;
    p.edit(p.a, [](Value& d) {
        d["members"].push_back(Value{{"id", "n"}, {"name", "N"}, {"phone", ""}});
    });
    p.edit(p.a, [](Value& d) {
        d["members"][3]["phone"] = "9";
        d["members"][3]["aa"] = 1;
    });
    // Newest first: the edit, then the Make it depends on.
    std::vector<Op> late(p.a.made.rbegin(), p.a.made.rend());
    fold::State st;
    auto first = fold::fold(baseLedger(), st, std::span(late).first(1));
    ASSERT_TRUE(first);
    // The edit alone must not bring the record into being; it is held in the state until the Make
    // comes.
    EXPECT_EQ(first->ledger.find("\"n\""), std::string::npos);
    // Op 2 is here but op 1 is not, so A's count may not reach 2. Counting it would tell others
    // that op 1 had arrived.
    EXPECT_LT(st.folded()["A"], 2u);
    // Brings the missing Make, and the edit a second time, which must have no further effect.
    auto second = fold::fold(first->ledger, st, late);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ledger, p.a.ledger);
    EXPECT_EQ(st.folded()["A"], 2u);
    // Another computer's ops never set this computer's own keys, nor a table as a field.
    std::vector<Op> odd(3);
    // The three share one clock and differ in number, from 1 to 3, as numbers of ops start at 1.
    for (std::size_t i = 0; i < odd.size(); ++i) {
        odd[i].clock = {kStart + 9000, 0, "Z"};
        odd[i].seq = i + 1;
    }
    // One op with a key that is this computer's own, a table given as a field, and a plain key.
    // Just the last may be taken.
    odd[0].fields = {{"cur", "m2"}, {"members", Value::array()}, {"flag", true}};
    odd[1].table = "cur";
    odd[1].id = "x";
    odd[1].kind = Op::Kind::Make;
    odd[1].fields = {{"id", "x"}};
    // Settings have a single object with an empty id, so an op for an id "x" there has nothing to
    // change.
    odd[2].table = "settings";
    odd[2].id = "x";
    odd[2].fields = {{"name", "z"}};
    auto folded = fold::fold(second->ledger, st, odd);
    ASSERT_TRUE(folded);
    Value d = doc(folded->ledger), was = doc(second->ledger);
    // With the one accepted key taken out, the ledger must equal the one before.
    d.erase("flag");
    EXPECT_EQ(d, was);
    EXPECT_EQ(doc(folded->ledger)["flag"], true);
    // An op with no effect still counts as folded, so it is not waited for.
    EXPECT_TRUE(st.has(odd[1]));
    // A ledger that is no object, or is cut short, is refused whole.
    EXPECT_FALSE(fold::fold("[]", st, late));
    EXPECT_FALSE(fold::fold("{\"a\":", st, late));
}

}  // namespace
