// The preferences file: whether the terms were accepted, and the announcements dismissed.

#include "prefs.h"

#include <mutex>

#include "files.h"
#include "json.h"
#include "platform.h"

namespace {

std::mutex prefsMu;  // the file: a read and the write after it are one step

fs::path prefsPath() { return platform::configDir() / "prefs.json"; }

Prefs readPrefs() {
    Prefs prefs;
    auto bytes = readFile(prefsPath());
    if (!bytes || !json::wholeValue(*bytes)) return prefs;
    const json::Value v = json::parse(*bytes);
    if (!v.is_object()) return prefs;
    // A field of the wrong type keeps its default and leaves the other field alone.
    bool accepted = false;
    if (json::read(v, "accepted", accepted)) prefs.Accepted = accepted;
    if (const json::Value* seen = json::field(v, "seen"); seen && seen->is_object()) {
        for (const auto& [id, on] : seen->items()) {
            if (on.is_boolean() && on.get<bool>()) prefs.Seen.insert(id);
        }
    }
    return prefs;
}

Failure writePrefs(const Prefs& prefs) {
    // One space more per level, one key per line, no line break at the end.
    std::string text = "{\n \"accepted\": ";
    text += prefs.Accepted ? "true" : "false";
    if (!prefs.Seen.empty()) {
        text += ",\n \"seen\": {";
        const char* sep = "\n";
        for (const auto& id : prefs.Seen) {
            text += sep;
            text += "  " + json::write(id) + ": true";
            sep = ",\n";
        }
        text += "\n }";
    }
    text += "\n}";
    return writeFileSafe(prefsPath(), text);
}

}  // namespace

Prefs loadPrefs() {
    std::lock_guard lock(prefsMu);
    return readPrefs();
}

Failure updatePrefs(const std::function<void(Prefs&)>& change) {
    std::lock_guard lock(prefsMu);
    Prefs prefs = readPrefs();
    change(prefs);
    return writePrefs(prefs);
}

std::string prefsJSON(const Prefs& prefs) {
    json::Value v = json::Value::object();
    v["accepted"] = prefs.Accepted;
    if (!prefs.Seen.empty()) {
        json::Value seen = json::Value::object();
        for (const auto& id : prefs.Seen) seen[id] = true;  // std::set: ascending byte order
        v["seen"] = std::move(seen);
    }
    return json::write(v);
}

Outcome acceptRoute(const Request&) {
    if (auto err = updatePrefs([](Prefs& p) { p.Accepted = true; })) return writeFailed(*err);
    return ok();
}
