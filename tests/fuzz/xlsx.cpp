// The workbook writer on hostile sheets: readSheet takes any JSON, and whatever it accepts makeXlsx
// must turn into a package whose every entry inflates to its recorded size and checksum, whose XML
// parts are well-formed, and whose sheet holds one row element for the heading and each row.

#include "xlsx.h"

#include <string>

#include "check.h"
#include "json.h"
#include "package.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto first = json::firstValue(fuzz::text(data, size));
    if (!first) return 0;
    auto sheet = readSheet(json::parse(*first));
    if (!sheet) return 0;

    auto pkg = makeXlsx(*sheet);
    if (!pkg) {
        check(pkg.error().text() == "the sheet is too large", "a small sheet failed to build");
        return 0;
    }
    auto entries = fuzz::unzip(*pkg);
    const char* parts[] = {
        "[Content_Types].xml",        "_rels/.rels",   "docProps/core.xml",       "xl/workbook.xml",
        "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
    check(entries.size() == 7, "parts missing or more than asked");
    for (std::size_t i = 0; i < 7; ++i) {
        check(entries[i].name == parts[i], "a part out of its place");
        fuzz::wellFormed(entries[i].data);
    }
    const std::string& body = entries[6].data;
    check(fuzz::count(body, "<row ") == sheet->Rows.size() + 1, "rows lost or added");
    check(fuzz::count(body, "<f>") == 0, "a formula written");
    check(fuzz::count(entries[3].data, "<sheet ") == 1, "not one sheet");
    return 0;
}
