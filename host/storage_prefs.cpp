// The preferences file: whether the terms were accepted, and the announcements dismissed.

#include "json.h"
#include "platform.h"
#include "storage.h"

std::mutex prefsMu;

namespace {

fs::path prefsPath() { return platform::configDir() / "prefs.json"; }

}  // namespace

Prefs loadPrefs() {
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

Failure savePrefs(bool accepted, const std::set<std::string>& seen) {
    // One space more per level, one key per line, no line break at the end.
    std::string text = "{\n \"accepted\": ";
    text += accepted ? "true" : "false";
    if (!seen.empty()) {
        text += ",\n \"seen\": {";
        const char* sep = "\n";
        for (const auto& id : seen) {
            text += sep;
            text += "  " + json::write(id) + ": true";
            sep = ",\n";
        }
        text += "\n }";
    }
    text += "\n}";
    return writeFileSafe(prefsPath(), text);
}

Outcome acceptRoute(const Request&) {
    std::lock_guard lock(prefsMu);
    Prefs prefs = loadPrefs();
    if (auto err = savePrefs(true, prefs.Seen)) return writeFailed(*err);
    return ok();
}
