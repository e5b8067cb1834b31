#pragma once
// Print jobs: the in-memory table, the kit page that renders a job, printing and PDF output.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api.h"
#include "failure.h"

struct Job {
    std::optional<std::string> Data;                // the request's "data", byte for byte
    std::optional<std::vector<std::string>> Parts;  // absent stays apart from empty
    std::chrono::steady_clock::time_point Made;
};

inline constexpr auto kJobLife = std::chrono::hours(2);
inline constexpr auto kPdfLimit = std::chrono::seconds(120);

// Stores a job (pruning those older than kJobLife first); its identifier, or nullopt when no random
// identifier could be made.
std::optional<std::string> addJob(std::optional<std::string> data,
                                  std::optional<std::vector<std::string>> parts);
std::optional<Job> getJob(const std::string& id);

// Prints the page at address into the file at path with the headless browser; an error text when no
// usable file came out within `limit`.
Failure printPDF(const std::string& address, const std::filesystem::path& path,
                 std::chrono::milliseconds limit);

Response kitRoute(const Request&);
Outcome printRoute(const Request&);
Outcome pdfRoute(const Request&);
