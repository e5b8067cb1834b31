#pragma once
// The configuration folder with the data file, the draft, the dated backups and the preferences;
// the export folder with its naming rules; and the routes that read and write them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api.h"
#include "failure.h"
#include "files.h"

namespace fs = std::filesystem;

inline constexpr const char* kSaveError = "השמירה לא הצליחה";
inline constexpr const char* kNotFound = "לא נמצא";
// Why a save of the ledger failed, in the user's words, with what to do.
inline constexpr const char* kSaveFull =
    "השמירה לא הצליחה: אין מספיק מקום פנוי בדיסק. פנו מקום (למשל מחקו קבצים שאינם נחוצים) "
    "ונסו שוב.";
inline constexpr const char* kSaveDenied =
    "השמירה לא הצליחה: אין הרשאה לכתוב בתיקיית הנתונים של התוכנה. אם תוכנה אחרת (כמו "
    "אנטי-וירוס) חוסמת אותה, אשרו לה גישה ונסו שוב.";
inline constexpr const char* kSaveTooLarge =
    "השמירה לא הצליחה: הפנקס גדול מדי לשמירה. שמרו קובץ גיבוי, ואז מחקו רישומים ישנים.";
// A save made from a revision of the ledger older than the stored one.
inline constexpr const char* kSaveStale = "השמירה לא הצליחה: הפנקס השתנה בחלון אחר מאז שנטען כאן.";

// configDir() + "data.json"; configDir() + "backups", which holds one "data-" + day + ".json" a
// day.
fs::path dataPath();
fs::path backupDir();

// Removes the temporary files our interrupted writes left in the configuration and backup folders,
// whatever their age. Only for the holder of the folder's lock, before it serves: no other process
// of ours writes there meanwhile. Never creates a folder.
void removeTemporaries();
// Removes the partial exports interrupted writes left in the export folder, once they are a few
// minutes old. Never creates a folder.
void removeLeftovers();

// The stored ledger's bytes as they stand at revision rev (as "/api/state" and the saves name
// it); a failure of kind Stale when the file has moved on since, kSaveError when it could not be
// read.
Result<std::string> storedLedger(const std::string& rev);

// The stored ledger's bytes as they stand now, with their revision; for the sync of two computers,
// which reads the ledger between saves. A failure when the file is there and cannot be read; no
// file gives empty bytes.
struct StoredNow {
    std::string bytes;
    std::string rev;
};
Result<StoredNow> storedNow();
// Replaces the stored ledger with bytes as a save does (the day's backup, a damaged file kept
// aside), only while it still stands at revision rev ("" for whatever stands): a failure of kind
// Stale when a save came first. The revision moves on, so windows learn the ledger changed.
Failure replaceStored(const std::string& rev, std::string_view bytes);
// Keeps the stored ledger's bytes at `to` as well while it still stands at rev: a second name for
// the same file where the file system has them (nothing copied; a save renames a new file over the
// data file and leaves this one), else a copy. A failure of kind Stale when a save came first.
Failure linkStored(const std::string& rev, const fs::path& to);
// The stored ledger's revision now.
std::string storedRev();

// The key the windows seal what they keep in the browser's storage with (the changes a closing
// window or one whose host had gone could not save): any page that later serves on our port reads
// that storage, and must read nothing of the ledger there. 32 random bytes as 64 lower-case
// hexadecimal digits in configDir() + "window.key", made once and readable by the user alone; a
// file that holds no such key is replaced. `made`: the key is new, so what an earlier version kept
// unsealed is still read once. An empty key when it could neither be read nor made.
struct WindowKey {
    std::string hex;
    bool made = false;
};
inline constexpr std::size_t kWindowKeyBytes = 32;
WindowKey windowKey();

// Keeps the 40 greatest names beginning with "data-" in the backup folder, deleting the others.
void trimBackups();

// The export folder (Documents + app.Folder), created when missing.
fs::path outputDir();
// A name for an exported file, without extension: runs of characters Windows refuses become one
// space, white space (Unicode's) is trimmed and collapsed, trailing dots and spaces go, at most 60
// code points are kept; fallback when nothing is left. Windows device names get a leading "_".
std::string safeName(std::string_view name, std::string_view fallback);
// Creates a new export in the export folder under the safe form of name, never replacing a file:
// a name taken between the check and the create moves on to the next number. nullopt on failure.
std::optional<fs::path> writeExport(std::string_view name, std::string_view ext,
                                    std::string_view bytes);
// Moves a finished file into the export folder under the safe form of name, never replacing a file.
// On failure the system's text of the failed rename, or kSaveError when no free name was found.
Result<fs::path> placeExport(const fs::path& from, std::string_view name, std::string_view ext);
// The answer of a route that made a file for the user: writes bytes as an export named name + ext,
// opens it with its program and answers its path; a failure with `failed` when it cannot be
// written.
Outcome openExport(std::string_view name, std::string_view ext, std::string_view bytes,
                   const char* failed);

// The watch of a save's body while it arrives, given the save's head, which "/api/data" then
// finishes: see dataRoute.
std::shared_ptr<BodyWatch> dataWatch(const Request& head);

// Routes.
Outcome stateRoute(const Request&);
Outcome dataRoute(const Request&);
Outcome draftRoute(const Request&);
Outcome backupFileRoute(const Request&);
Outcome backupsRoute(const Request&);
Outcome backupReadRoute(const Request&);
Outcome csvRoute(const Request&);
// "/api/docx": {"name", "doc"} and "/api/xlsx": {"name", "sheet"}, made into a Word document or a
// workbook, written as a new file in the export folder and opened.
Outcome docxRoute(const Request&);
Outcome xlsxRoute(const Request&);
Outcome folderRoute(const Request&);
