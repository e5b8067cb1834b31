#pragma once
// Two computers keeping one ledger through a folder that a sync service keeps alike. Each
// computer writes only files of its own there, in a folder named by its id, each written whole
// and never changed after:
//   <id>/computer-<ms>.json    its name and receipt series (the newest one holds)
//   <id>/changes-<first>-<last>.jsonl   the ops of one save, sequence numbers first to last
//   <id>/snapshot-<ms>.json    the folded ledger and the fold's state, now and then
//   <id>/covers-<ms>.json      written after its snapshot: what the snapshot holds, small
// The ledger stays in data.json, folded there through the same save as a window's; the folder is
// never the only copy. All of it runs on one thread of its own (the routes hand it their asks), so
// nothing here holds the data file's lock while holding its own.
//
// This computer's id and name are kept in the configuration folder under "sync", readable by the
// user alone, with the fold's state, the ops not yet written to the folder and the ledger as last
// accounted for.

#include <string>

#include "api.h"

// Starts the sync thread, once; it picks up a connection kept from an earlier run.
void startSync();
// A save landed: the thread looks at once rather than at its next round.
void syncSaved();

// "/api/sync": GET (or a POST without "folder") the status; POST {"folder": PATH, "name": NAME,
// "join": BOOL} connects, {"folder": null} disconnects, {"name": NAME} renames.
Outcome syncRoute(const Request&);
// "/api/syncpick": the system's folder chooser; {"path"} or {"path": null} when cancelled, a
// failure when there is no chooser (the page then asks for a typed path).
Outcome syncPickRoute(const Request&);
// "/api/syncreview": {"key", "take": N} writes the N-th value of a clash (0 keeps the one in the
// ledger, settling it); {"key", "back": true} brings a deleted record back.
Outcome syncReviewRoute(const Request&);
// "/api/synchistory": {"table", "id"} the changes of one record as this computer has seen them:
// [{"kind", "fields", "computer", "name", "at"}], oldest first.
Outcome syncHistoryRoute(const Request&);

// How often the folder is looked at when nothing pokes the thread.
inline constexpr int kSyncRoundMs = 1000;
