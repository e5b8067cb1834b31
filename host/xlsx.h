#pragma once
// Excel workbooks: one right-to-left sheet a page describes as typed columns and rows of cells,
// read leniently from JSON and written as a package with a bold, frozen heading row. The ZIP
// around it is the Word package's (docx_zip.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "json.h"

inline constexpr const char* kXlsxSaveFailed = "שמירת קובץ האקסל לא הצליחה";

// The XML a build may write; a sheet past this fails to build.
inline constexpr std::size_t kXlsxXmlLimitBytes = 64u << 20;
// The most a sheet can hold, as spreadsheet programs count them.
inline constexpr std::size_t kXlsxMaxRows = 1'048'575;  // below the heading row
inline constexpr std::size_t kXlsxMaxCols = 16'384;
// The longest text one cell holds, in UTF-8 bytes of at most that many code points.
inline constexpr std::size_t kXlsxCellChars = 32'767;

// A phone is text read left to right, whatever the sheet's direction.
enum class ColType { Text, Date, Amount, Int, Phone };

struct SheetCol {
    std::string Head;
    ColType Type = ColType::Text;
};

// A cell as sent: text, a number, or nothing (null, or a value of another kind).
struct SheetCell {
    enum Kind { None, Text, Number } K = None;
    std::string S;
    double N = 0;
};

struct Sheet {
    std::string Title;  // the sheet's tab; cut and cleaned as the format allows
    std::vector<SheetCol> Cols;
    std::vector<std::vector<SheetCell>> Rows;
};

// The sheet from JSON: {"title", "cols": [{"head", "type"}], "rows": [[cell, ...]]}; keys without
// regard to case, a type other than "date", "amount", "int" or "phone" is text. nullopt when a
// member has the wrong kind (rows not lists, a column not a record) or the sheet is past the
// format's limits.
std::optional<Sheet> readSheet(const json::Value& v);

// Days since 1899-12-30, the way spreadsheets number dates, of a date key "YYYY-MM-DD" from
// 1900-03-01 on (before that the format's count is off by its leap day of 1900); nullopt for
// anything else.
std::optional<long long> dateSerial(std::string_view key);

// "A", "B", ... "Z", "AA": the letters of a column counted from 0.
std::string colName(std::size_t i);

// The bytes of the .xlsx package, or why it could not be made.
Result<std::string> makeXlsx(const Sheet& sheet);
