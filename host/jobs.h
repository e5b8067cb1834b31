#pragma once
// Print jobs: the in-memory table, the kit page that renders a job, printing and PDF output.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api.h"
#include "failure.h"

struct Job {
    std::shared_ptr<const std::string> Data;  // the request's "data", byte for byte; null: none
    std::optional<std::vector<std::string>> Parts;  // absent stays apart from empty
    std::chrono::steady_clock::time_point Made;
    std::size_t Bytes = 0;  // what the job holds, as counted against the table's bound
};

inline constexpr auto kJobLife = std::chrono::hours(2);
inline constexpr std::size_t kJobTableBytes = std::size_t(256) << 20;  // 256 MiB
inline constexpr auto kPdfLimit = std::chrono::seconds(120);

// Stores a job, first removing those older than kJobLife and then, oldest first, as many as it
// takes to keep the table's jobs within `bound` bytes; its identifier, or nullopt when no random
// identifier could be made.
std::optional<std::string> addJob(std::shared_ptr<const std::string> data,
                                  std::optional<std::vector<std::string>> parts,
                                  std::size_t bound = kJobTableBytes);
std::optional<Job> getJob(const std::string& id);
// The bytes the stored jobs hold.
std::size_t jobTableBytes();

// Prints the page at address into the file at path with the headless browser; an error text when no
// whole PDF came out within `limit`. One at a time: the browser refuses a second instance on its
// profile, so the caller holds pdfTurn.
extern std::mutex pdfTurn;
Failure printPDF(const std::string& address, const std::filesystem::path& path,
                 std::chrono::milliseconds limit);

// The PDF of a printout job's data at path, printed as the PDF export prints it, in its turn.
Failure makePDF(std::shared_ptr<const std::string> data, const std::filesystem::path& out);

Response kitRoute(const Request&);
Outcome printRoute(const Request&);
Outcome pdfRoute(const Request&);
