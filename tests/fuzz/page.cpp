// Page assembly with hostile print-job data: whatever a job carries, the page gets no markup and
// no line end from it, no placeholder inside it is filled, and the value and the part names the
// page script reads are the ones that were sent.
//
// Input: one byte of flags (1: data present, 2: parts present, 4: data as raw bytes rather than
// the first JSON value, as a request's raw field gives it), then the data, then after a zero byte
// the part names, separated by zero bytes.

#include <string>
#include <vector>

#include "check.h"
#include "json.h"
#include "pages.h"

using fuzz::check;

namespace {

// The parts come first: they are always one JSON value, so where they end is plain to see even when
// the data is any bytes at all.
constexpr std::string_view kHead = "<script>var p = ";
constexpr std::string_view kMid = "; var d = ";
constexpr std::string_view kTail = ";</script>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = bytes[0];
    std::string_view rest = fuzz::text(bytes + 1, size - 1);
    auto zero = rest.find('\0');
    std::string_view dataText = rest.substr(0, zero);

    std::optional<std::string_view> data;
    bool asJSON = false;
    if (flags & 1) {
        if (flags & 4) {
            data = dataText;
        } else if (auto first = json::firstValue(dataText)) {
            data = *first;
            asJSON = true;
        }
    }
    std::optional<std::vector<std::string>> parts;
    if (flags & 2) {
        parts.emplace();
        for (std::string_view list = zero == rest.npos ? "" : rest.substr(zero + 1);
             !list.empty();) {
            auto z = list.find('\0');
            parts->emplace_back(list.substr(0, z));
            list = z == list.npos ? "" : list.substr(z + 1);
        }
    }

    const std::string tmpl = std::string(kHead) + "__PARTS__" + std::string(kMid) + "__DATA__" +
                             std::string(kTail) + "__TOKEN__";
    std::string page = fillPage(tmpl, data, parts);
    check(page.starts_with(kHead), "the page's head changed");
    check(page.ends_with(kTail), "the page's tail changed");
    std::string_view filled =
        std::string_view(page).substr(kHead.size(), page.size() - kHead.size() - kTail.size());
    // Nothing a job brings can close the script or end a line in it.
    check(filled.find('<') == std::string_view::npos, "a \"<\" came through");
    check(fuzz::count(filled, "\u2028") + fuzz::count(filled, "\u2029") == 0,
          "a line separator came through");

    auto shownParts = json::firstValue(filled);
    check(shownParts.has_value(), "the parts are not one JSON value");
    check(filled.substr(shownParts->size()).starts_with(kMid), "the parts ran into the data");
    std::string_view shown = filled.substr(shownParts->size() + kMid.size());
    if (!parts) {
        check(*shownParts == "null", "absent parts are not null");
    } else {
        json::Value list = json::parse(*shownParts);
        check(list.is_array() && list.size() == parts->size(), "the parts' number changed");
        for (std::size_t i = 0; i < parts->size(); ++i) {
            check(list[i].is_string(), "a part is no longer a text");
            if (fuzz::utf8((*parts)[i]))
                check(list[i].get<std::string>() == (*parts)[i], "a part's name changed");
        }
    }
    if (!data) {
        check(shown == "null", "absent data is not null");
    } else if (asJSON) {
        // The page reads the value that was sent: every byte that changed was only re-escaped.
        check(json::wholeValue(shown), "the data is no longer one JSON value");
        check(json::parse(shown) == json::parse(*data),
              "the page reads another value than was sent");
    } else {
        // Any other bytes: only "<" and the two separators are rewritten, each as a longer escape.
        std::size_t rewritten =
            fuzz::count(*data, "<") + fuzz::count(*data, "\u2028") + fuzz::count(*data, "\u2029");
        check(shown.size() == data->size() + 5 * fuzz::count(*data, "<") +
                                  3 * (fuzz::count(*data, "\u2028") + fuzz::count(*data, "\u2029")),
              "raw data changed in more than its escapes");
        check(rewritten || shown == *data, "raw data changed without need");
    }
    return 0;
}
