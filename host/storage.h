#pragma once
// The configuration folder with the data file, the draft, the dated backups and the preferences;
// the export folder with its naming rules; and the routes that read and write them.

#include "server.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

fs::path dataPath();
fs::path backupDir();

// Writes a stored file whole: temporary file flushed to disk, then renamed over path.
std::optional<std::string> writeFileSafe(const fs::path& path, std::string_view bytes);

// The export folder (Documents + app.Folder), created when missing.
fs::path outputDir();
// A name for an exported file, without extension.
std::string safeName(std::string_view name, std::string_view fallback);
// The first name in dir, base + ext, then base + " (2)" + ext and on, that nothing bears; nullopt
// when kFreePathTries numbers were all taken or could not be checked.
inline constexpr int kFreePathTries = 10'000;
std::optional<fs::path> freePath(const fs::path& dir, std::string_view base, std::string_view ext);

// Creates a new export in the export folder under the safe form of name, never replacing a file:
// a name taken between the check and the create moves on to the next number. nullopt on failure.
std::optional<fs::path> writeExport(std::string_view name, std::string_view ext,
                                    std::string_view bytes);
// Moves a finished file into the export folder under the safe form of name, never replacing a file.
// The error text of the failed rename on failure.
struct Placed {
    std::optional<fs::path> path;
    std::string error;
};
Placed placeExport(const fs::path& from, std::string_view name, std::string_view ext);

// Preferences. The caller holds prefsMu around loadPrefs / savePrefs.
struct Prefs {
    bool Accepted = false;
    std::set<std::string> Seen;
};
extern std::mutex prefsMu;
Prefs loadPrefs();
std::optional<std::string> savePrefs(bool accepted, const std::set<std::string>& seen);

// Routes.
Outcome stateRoute(const Request&);
Outcome dataRoute(const Request&);
Outcome draftRoute(const Request&);
Outcome backupFileRoute(const Request&);
Outcome backupsRoute(const Request&);
Outcome backupReadRoute(const Request&);
Outcome csvRoute(const Request&);
Outcome folderRoute(const Request&);
Outcome acceptRoute(const Request&);
