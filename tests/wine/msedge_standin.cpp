// Stands in for the programs Sorvel.exe starts under Wine: msedge.exe in its places, rundll32.exe
// and explorer.exe. Each run appends one JSON line to C:\standin\calls.jsonl: its own path, its
// arguments as the C runtime parsed them, how its window was asked to show, and the folders the
// test needs to predict paths. Asked to print to a PDF, it copies C:\standin\print.pdf there when
// that file exists and writes nothing otherwise. Anything else it was asked, it then goes on
// "showing" for STANDIN_LINGER_MS milliseconds, as a browser window or Explorer would, so that a
// starter that waits for it shows up as one that hangs.
//
// "--hold PATH MS" opens PATH the way a reader does (no delete sharing) for MS milliseconds, to
// stand in for another program that has the file open while Sorvel replaces it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

const wchar_t* const kLog = L"C:\\standin\\calls.jsonl";
const wchar_t* const kPdfSource = L"C:\\standin\\print.pdf";

std::string utf8(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string quoted(const std::wstring& s) {
    std::string out = "\"";
    for (unsigned char c : utf8(s)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string envValue(const wchar_t* name) {
    wchar_t buf[32768];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "null";
    return quoted(std::wstring(buf, n < 32768 ? n : 0));
}

// One line, written with one call, so records of programs running at once never interleave.
void append(const std::string& line) {
    CreateDirectoryW(L"C:\\standin", nullptr);
    HANDLE h = CreateFileW(kLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(h);
}

void record(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    std::string line = "{\"exe\":" + quoted(std::wstring(self, n)) + ",\"args\":[";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "," : "") + quoted(argv[i]);
    line += "],\"line\":" + quoted(GetCommandLineW());
    // null: the starter left the window to its default, that is shown normally.
    line += ",\"show\":" +
            ((si.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(si.wShowWindow) : "null");
    line += ",\"env\":{";
    const wchar_t* names[] = {L"LocalAppData", L"AppData", L"ProgramFiles", L"ProgramFiles(x86)",
                              L"TEMP"};
    for (int i = 0; i < 5; ++i)
        line += (i ? "," : "") + quoted(names[i]) + ":" + envValue(names[i]);
    line += "}}\n";
    append(line);
}

void printToPdf(const wchar_t* target) {
    if (GetFileAttributesW(kPdfSource) == INVALID_FILE_ATTRIBUTES) return;
    // Over the empty file the host may have reserved there, as the browser does.
    CopyFileW(kPdfSource, target, FALSE);
}

int hold(const wchar_t* path, const wchar_t* ms) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    append("{\"held\":" + quoted(path) + "}\n");
    Sleep(DWORD(std::wcstoul(ms, nullptr, 10)));
    CloseHandle(h);
    append("{\"released\":" + quoted(path) + "}\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"--hold") == 0) return hold(argv[2], argv[3]);
    record(argc, argv);
    const std::wstring flag = L"--print-to-pdf=";
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            printToPdf(argv[i] + flag.size());
            return 0;
        }
    }
    wchar_t linger[16];
    DWORD n = GetEnvironmentVariableW(L"STANDIN_LINGER_MS", linger, 16);
    if (n > 0 && n < 16) Sleep(DWORD(std::wcstoul(linger, nullptr, 10)));
    return 0;
}
