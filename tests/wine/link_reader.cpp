// Reads a shell link under Wine through the shell's own link object (IShellLinkW, IPersistFile) and
// writes what it points at as one JSON object to OUT, in UTF-8:
//   link_reader.exe LINK.lnk OUT.json
// {"target": ..., "dir": ..., "icon": ..., "iconIndex": n}, or {"error": ...} when it cannot be
// read.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The length of -1 makes the API count the terminating null, so "C:\a" gives n = 5 and a string of
// 4 bytes. An empty input gives 1 and a failure gives 0; both return an empty string.
std::string utf8(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 1 ? std::size_t(n - 1) : 0, '\0');
    // Writes all n bytes; the last, a null, lands on the string's own terminator.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string quoted(const wchar_t* s) {
    std::string out = "\"";
    for (unsigned char c : utf8(s)) {
        // Bytes of multi-byte UTF-8 characters are 0x80 or above, so neither test can split one.
        // C:\a comes out as "C:\\a".
        if (c == '"' || c == '\\') out += '\\';
        out += char(c);
    }
    return out + "\"";
}

// Each branch runs only if the calls before it succeeded, so the first failure picks the error
// text. SLGP_RAWPATH leaves environment variables in the target unexpanded.
std::string read(const wchar_t* path) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    std::string out;
    // Zeroed, so a call that succeeds without filling its buffer yields an empty string.
    wchar_t target[MAX_PATH] = {}, dir[MAX_PATH] = {}, icon[MAX_PATH] = {};
    int index = -1;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        out = "{\"error\":\"no shell link object\"}";
    else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
             FAILED(file->Load(path, STGM_READ)))
        out = "{\"error\":\"cannot load the link\"}";
    else if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
             FAILED(link->GetWorkingDirectory(dir, MAX_PATH)) ||
             FAILED(link->GetIconLocation(icon, MAX_PATH, &index)))
        out = "{\"error\":\"cannot read the link\"}";
    else
        out = "{\"target\":" + quoted(target) + ",\"dir\":" + quoted(dir) +
              ",\"icon\":" + quoted(icon) + ",\"iconIndex\":" + std::to_string(index) + "}";
    // Every branch ends here; a pointer is still null if its object was never obtained.
    if (file) file->Release();
    if (link) link->Release();
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // read() releases its COM pointers before returning, so none outlives CoUninitialize.
    std::string json = read(argv[1]) + "\n";
    CoUninitialize();
    // Binary mode keeps the closing "\n" a single byte.
    FILE* f = _wfopen(argv[2], L"wb");
    if (!f) return 3;
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    return json.find("\"error\"") == std::string::npos ? 0 : 1;
}
