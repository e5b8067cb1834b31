#pragma once
// The preferences file: whether the terms were accepted, and the announcements dismissed. Every
// reader and writer goes through these, which take the file's lock themselves.

#include <functional>
#include <set>
#include <string>

#include "api.h"
#include "failure.h"

struct Prefs {
    bool Accepted = false;
    std::set<std::string> Seen;
};
// Never fails: a missing or malformed file gives the defaults, a field of the wrong type its own.
Prefs loadPrefs();
// Reads the preferences, lets `change` alter them and writes them back in their indented form,
// all under one lock, so two changes at once never lose one. Written even when nothing changed,
// so a failing disk shows. The error text of the write on failure.
Failure updatePrefs(const std::function<void(Prefs&)>& change);
// The record as "/api/state" hands it over: {"accepted":...}, with "seen" when not empty.
std::string prefsJSON(const Prefs& prefs);

Outcome acceptRoute(const Request&);
