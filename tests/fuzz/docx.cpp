// The Word writer on hostile document trees: readDoc takes any JSON, and whatever it accepts
// makeDocx must turn into a package whose every entry inflates to its recorded size and checksum,
// whose XML parts are well-formed, and whose pictures are all listed and related.

#include "docx.h"

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "json.h"
#include "package.h"

using fuzz::check;
using fuzz::unzip;
using fuzz::wellFormed;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto first = json::firstValue(fuzz::text(data, size));
    if (!first) return 0;
    auto doc = readDoc(json::parse(*first));
    if (!doc) return 0;

    auto pkg = makeDocx(doc->Title, doc->Credit, doc->Blocks);
    if (!pkg) {
        check(pkg.error().text() == "document too large", "a small document failed to build");
        return 0;
    }
    auto entries = unzip(*pkg);
    const char* parts[] = {"[Content_Types].xml", "_rels/.rels",     "word/_rels/document.xml.rels",
                           "word/document.xml",   "word/styles.xml", "word/footer1.xml",
                           "docProps/core.xml"};
    check(entries.size() >= 7, "parts missing");
    for (std::size_t i = 0; i < 7; ++i) {
        check(entries[i].name == parts[i], "a part out of its place");
        wellFormed(entries[i].data);
    }
    const std::string& body = entries[3].data;
    const std::string& rels = entries[2].data;
    std::size_t pics = entries.size() - 7;
    check(fuzz::count(body, "<w:drawing>") == pics, "pictures and media entries differ in number");
    for (std::size_t n = 1; n <= pics; ++n) {
        const std::string& media = entries[6 + n].name;
        std::string stem = "word/media/pic" + std::to_string(n) + ".";
        check(media == stem + "png" || media == stem + "jpg", "a media entry's name");
        check(fuzz::count(body, "r:embed=\"img" + std::to_string(n) + "\"") == 1,
              "a picture not embedded once");
        check(fuzz::count(rels, "Id=\"img" + std::to_string(n) + "\"") == 1,
              "a picture without its relationship");
        check(!entries[6 + n].data.empty(), "an empty picture");
    }
    return 0;
}
