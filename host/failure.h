#pragma once
// The result of a step that gives nothing back but can fail: empty when it worked, the reason
// (a text for the user or the system's own) when it failed. `if (auto failed = step())` reads as
// it runs; a value that may be missing is a plain std::optional instead.

#include <optional>
#include <string>

using Failure = std::optional<std::string>;  // set when it failed
