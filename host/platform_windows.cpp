// The Windows side of platform.h: known folders, Edge in its three places, rundll32 and Explorer,
// BCryptGenRandom, WinHTTP, shell links, and renames with write-through. Only kernel32 and ws2_32
// are linked; every other system library is loaded from the system folder when first needed.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <winsock2.h>
// After winsock2.h: the extension functions' types and their ids.
#include <bcrypt.h>
#include <iphlpapi.h>
#include <mswsock.h>
#include <objbase.h>
#include <shobjidl.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app.h"
#include "platform.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(std::size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's own text for an error code; WinHTTP keeps the texts of its codes in its module.
std::string winText(DWORD err, HMODULE from = nullptr) {
    wchar_t* buf = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                  (from ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    DWORD n = FormatMessageW(flags, from, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n && buf ? narrow(std::wstring_view(buf, n)) : std::string();
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(err) : text;
}

std::string lastError() { return winText(GetLastError()); }

// A function of a system library, loaded on first use; nullptr when it is not there. Only the
// system folder is searched, so no DLL lying beside the program can stand in. Every library beyond
// those Windows always takes from its own folder (kernel32, ws2_32, msvcrt) comes this way: user32,
// shell32, ole32, bcrypt, winhttp, iphlpapi and advapi32. The program is mostly started from
// Downloads, where a planted winhttp.dll would otherwise be loaded along with it.
FARPROC systemFunction(const wchar_t* dll, const char* name) {
    HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return m ? GetProcAddress(m, name) : nullptr;
}

template <class F>
F systemProc(const wchar_t* dll, const char* name) {
    // Through void(*)(): the one function pointer type every other converts to without warning.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(systemFunction(dll, name)));
}

fs::path tempDir() {
    std::error_code ec;
    auto p = fs::temp_directory_path(ec);
    return ec ? fs::path(L"C:\\Windows\\Temp") : p;
}

// The variable's value, empty when it is not set.
std::string envText(const char* name) { return env(name).value_or(std::string()); }

// One argument by the rules the C runtime's parser reads back: quotes when needed, backslashes
// doubled only where a quote follows them.
std::wstring quoteArg(std::wstring_view arg, bool force = false) {
    if (!force && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring commandLine(const fs::path& program, const std::vector<std::wstring>& args) {
    std::wstring line = quoteArg(program.native(), true);
    for (auto& a : args) line += L" " + a;
    return line;
}

// Starts a program; the caller owns the handles in pi. application may be empty: then the
// command line's first word is looked up by the system.
bool startProcess(const fs::path& application, std::wstring line, WORD show, DWORD flags,
                  PROCESS_INFORMATION& pi) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (show != SW_SHOWNORMAL) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
    }
    pi = PROCESS_INFORMATION{};
    return CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                          nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) != 0;
}

// Starts a program and lets it go.
bool startDetached(const fs::path& program, const std::vector<std::wstring>& args, WORD show) {
    PROCESS_INFORMATION pi;
    if (!startProcess(program, commandLine(program, args), show, 0, pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// A program of the system folder (or, with windowsFolder, of the Windows folder itself), by its
// full path so that nothing in the current folder is taken for it.
fs::path systemProgram(const wchar_t* name, bool windowsFolder = false) {
    wchar_t buf[MAX_PATH];
    UINT n =
        windowsFolder ? GetWindowsDirectoryW(buf, MAX_PATH) : GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fs::path(name);
    return fs::path(std::wstring(buf, n)) / name;
}

void shellOpen(const std::wstring& what) {
    startDetached(systemProgram(L"rundll32.exe"),
                  {quoteArg(L"url.dll,FileProtocolHandler"), quoteArg(what)}, SW_HIDE);
}

// Another program that has a file open without delete sharing (a reader of the data file, a virus
// scanner looking at a fresh PDF, a backup tool) makes a rename over or of it fail for as long as
// it holds it. Such holds are short, so the rename is tried again for a while before it counts as
// failed; the last error stays for the caller.
bool moveFile(const fs::path& from, const fs::path& to, DWORD flags) {
    constexpr int kTries = 40;
    constexpr DWORD kPauseMs = 50;
    for (int i = 1;; ++i) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
        DWORD e = GetLastError();
        bool held =
            e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED;
        if (!held || i == kTries) {
            SetLastError(e);
            return false;
        }
        Sleep(kPauseMs);
    }
}

Failure writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return lastError();
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(h)) return lastError();
    return {};
}

// ---- HTTP ----
// WinHTTP runs asynchronously here: only then can a step that hangs be abandoned at the deadline.
// The caller and the request's callback share the exchange; whichever lets go last frees it, so
// a request closed at the deadline may finish tearing down after httpGet has returned.

#define SORVEL_WINHTTP(name)        \
    decltype(&WinHttp##name) name = \
        systemProc<decltype(&WinHttp##name)>(L"winhttp.dll", "WinHttp" #name)
struct WinHttpApi {
    SORVEL_WINHTTP(CrackUrl);
    SORVEL_WINHTTP(Open);
    SORVEL_WINHTTP(SetTimeouts);
    SORVEL_WINHTTP(Connect);
    SORVEL_WINHTTP(OpenRequest);
    SORVEL_WINHTTP(SetOption);
    SORVEL_WINHTTP(SetStatusCallback);
    SORVEL_WINHTTP(SendRequest);
    SORVEL_WINHTTP(ReceiveResponse);
    SORVEL_WINHTTP(QueryHeaders);
    SORVEL_WINHTTP(QueryDataAvailable);
    SORVEL_WINHTTP(ReadData);
    SORVEL_WINHTTP(CloseHandle);
    bool complete() const {
        return CrackUrl && Open && SetTimeouts && Connect && OpenRequest && SetOption &&
               SetStatusCallback && SendRequest && ReceiveResponse && QueryHeaders &&
               QueryDataAvailable && ReadData && CloseHandle;
    }
};
#undef SORVEL_WINHTTP

const WinHttpApi& winHttp() {
    static const WinHttpApi api;
    return api;
}

struct Exchange {
    HANDLE step = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // the step begun last has ended
    DWORD error = 0;                                             // of the step that ended
    DWORD bytes = 0;                                             // there or read, by that step
    std::string buf = std::string(16384, '\0');                  // where reads land
    std::atomic<int> owners{1};
    void release() {
        if (owners.fetch_sub(1) == 1) delete this;
    }
    ~Exchange() {
        if (step) CloseHandle(step);
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* x = reinterpret_cast<Exchange*>(context);
    if (!x) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            x->error = 0;
            SetEvent(x->step);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            x->error = 0;
            x->bytes = info ? *static_cast<DWORD*>(info) : 0;
            SetEvent(x->step);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            x->error = 0;
            x->bytes = length;
            SetEvent(x->step);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            x->error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_GEN_FAILURE;
            SetEvent(x->step);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:  // the last callback of the request
            x->release();
            break;
    }
}

std::string httpText(DWORD err) {
    auto text = winText(err, GetModuleHandleW(L"winhttp.dll"));
    return text.starts_with("error ") ? "WinHTTP " + text : text;
}

// Waits for the step just begun, at most until the deadline. A step may end inside the call that
// began it, so the deadline is also checked when it has ended: a peer that keeps sending a byte now
// and then would otherwise never run out of time.
Failure awaitStep(Exchange& x, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    DWORD ms = DWORD(std::clamp<long long>(left, 0, 0x7fffffff));
    if (WaitForSingleObject(x.step, ms) != WAIT_OBJECT_0 || Clock::now() > deadline)
        return "the exchange took too long";
    if (x.error) return httpText(x.error);
    return {};
}

struct Handles {
    Exchange* x = new Exchange;
    HINTERNET session = nullptr, connect = nullptr, request = nullptr;
    ~Handles() {
        if (request) winHttp().CloseHandle(request);
        x->release();
        if (connect) winHttp().CloseHandle(connect);
        if (session) winHttp().CloseHandle(session);
    }
};

Failure exchange(const std::string& url, const std::vector<std::string>& headers,
                 milliseconds limit, std::size_t maxBytes, HttpReply& reply) {
    auto deadline = Clock::now() + limit;
    const WinHttpApi& api = winHttp();
    if (!api.complete()) return "WinHTTP is not available";
    auto wurl = widen(url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof(uc);
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = DWORD(-1);
    if (!api.CrackUrl(wurl.c_str(), 0, 0, &uc)) return httpText(GetLastError());
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS)
        return "only http and https addresses can be fetched";
    std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
    path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handles h;
    auto& x = *h.x;
    if (!x.step) return lastError();
    auto agent = widen(std::string(app.Title) + "/" + std::string(app.Version));
    h.session = api.Open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!h.session)  // systems before 8.1 know no automatic proxy
        h.session = api.Open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!h.session) return httpText(GetLastError());
    int ms = int(std::clamp<long long>(limit.count(), 1, 0x7fffffff));
    api.SetTimeouts(h.session, ms, ms, ms, ms);
    h.connect = api.Connect(h.session, host.c_str(), uc.nPort, 0);
    if (!h.connect) return httpText(GetLastError());
    // Redirects are followed by default, never from https to http; certificates are verified.
    h.request = api.OpenRequest(h.connect, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!h.request) return httpText(GetLastError());

    auto context = reinterpret_cast<DWORD_PTR>(&x);
    if (!api.SetOption(h.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)))
        return httpText(GetLastError());
    x.owners = 2;  // the callback's share, given back when the request is closed
    if (api.SetStatusCallback(h.request, onStatus,
                              WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                              0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        x.owners = 1;
        return httpText(GetLastError());
    }

    std::wstring lines;
    for (auto& line : headers) lines += widen(line) + L"\r\n";
    if (!api.SendRequest(h.request, lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : lines.c_str(),
                         DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, context))
        return httpText(GetLastError());
    if (auto err = awaitStep(x, deadline)) return err;
    if (!api.ReceiveResponse(h.request, nullptr)) return httpText(GetLastError());
    if (auto err = awaitStep(x, deadline)) return err;

    DWORD status = 0, size = sizeof(status);
    if (!api.QueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return httpText(GetLastError());
    reply.status = long(status);

    while (true) {
        // Asked first what has come, then read no more than that: a read may be done inside the
        // call (Wine does so whenever some data is there) and would otherwise wait, past the
        // deadline, until the whole buffer is full.
        if (!api.QueryDataAvailable(h.request, nullptr)) return httpText(GetLastError());
        if (auto err = awaitStep(x, deadline)) return err;
        if (x.bytes == 0) break;
        std::size_t room = maxBytes - reply.body.size();
        // One byte past the cap tells whether more would have come.
        DWORD want = DWORD(std::min<std::size_t>({std::size_t(x.bytes), x.buf.size(), room + 1}));
        if (!api.ReadData(h.request, x.buf.data(), want, nullptr)) return httpText(GetLastError());
        if (auto err = awaitStep(x, deadline)) return err;
        if (x.bytes == 0) break;
        if (x.bytes > room) {
            reply.body.append(x.buf.data(), room);
            reply.cut = true;
            break;
        }
        reply.body.append(x.buf.data(), x.bytes);
    }
    return {};
}

// ---- shell links ----

using KnownFolderFn = HRESULT(WINAPI*)(const GUID*, DWORD, HANDLE, PWSTR*);
using TaskFreeFn = void(WINAPI*)(void*);

// A known folder's path; created when missing. Empty when the system has none.
fs::path knownFolder(const GUID& id) {
    static const auto get = systemProc<KnownFolderFn>(L"shell32.dll", "SHGetKnownFolderPath");
    static const auto taskFree = systemProc<TaskFreeFn>(L"ole32.dll", "CoTaskMemFree");
    constexpr DWORD kCreate = 0x00008000;  // KF_FLAG_CREATE
    if (!get) return {};
    PWSTR p = nullptr;
    HRESULT hr = get(&id, kCreate, nullptr, &p);
    std::wstring found = hr == S_OK && p ? std::wstring(p) : std::wstring();
    if (p && taskFree) taskFree(p);
    return fs::path(found);
}

// The long form of a path, letters folded, for comparing two names of one file.
std::wstring foldedPath(const fs::path& p) {
    std::wstring s = p.native();
    DWORD n = GetLongPathNameW(s.c_str(), nullptr, 0);
    if (n > 0) {
        std::wstring full(n, L'\0');
        DWORD m = GetLongPathNameW(s.c_str(), full.data(), n);
        if (m > 0 && m < n) s.assign(full.data(), m);
    }
    // The invariant locale folds letters the way the file system's names are told apart.
    std::wstring lower(s.size(), L'\0');
    if (!s.empty() && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, s.data(), int(s.size()),
                                    lower.data(), int(lower.size()), nullptr, nullptr, 0) > 0)
        s = std::move(lower);
    std::replace(s.begin(), s.end(), L'/', L'\\');
    return s;
}

struct Com {
    using InitFn = HRESULT(WINAPI*)(LPVOID, DWORD);
    using UninitFn = void(WINAPI*)();
    using CreateFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    InitFn init = systemProc<InitFn>(L"ole32.dll", "CoInitializeEx");
    UninitFn uninit = systemProc<UninitFn>(L"ole32.dll", "CoUninitialize");
    CreateFn create = systemProc<CreateFn>(L"ole32.dll", "CoCreateInstance");
};

const Com& com() {
    static const Com c;
    return c;
}

// COM on this thread for as long as it lives; a thread that has it already keeps its own.
struct ComScope {
    bool ours = false;
    HRESULT hr = E_FAIL;
    ComScope() {
        if (!com().init || !com().uninit || !com().create) return;
        hr = com().init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ours = SUCCEEDED(hr);
        if (hr == RPC_E_CHANGED_MODE) hr = S_OK;
    }
    ~ComScope() {
        if (ours) com().uninit();
    }
};

template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
};

std::string hrText(HRESULT hr) { return winText(DWORD(hr)); }

// The program a link starts; nullopt when the file cannot be read as a link.
std::optional<fs::path> linkTarget(const fs::path& lnk) {
    Ref<IShellLinkW> link;
    Ref<IPersistFile> file;
    if (FAILED(com().create(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            reinterpret_cast<void**>(&link.p))) ||
        FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(lnk.c_str(), STGM_READ)))
        return std::nullopt;
    wchar_t target[MAX_PATH * 4] = {};
    if (FAILED(link.p->GetPath(target, int(std::size(target)), nullptr, SLGP_RAWPATH)))
        return std::nullopt;
    return fs::path(target);
}

// A link at lnk that starts program in its own folder, with the program's own icon.
std::optional<std::string> writeLink(const fs::path& lnk, const fs::path& program) {
    Ref<IShellLinkW> link;
    Ref<IPersistFile> file;
    HRESULT hr = com().create(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link.p));
    if (FAILED(hr)) return hrText(hr);
    auto description = widen(app.Title);
    auto dir = program.parent_path();
    if (FAILED(hr = link.p->SetPath(program.c_str())) ||
        FAILED(hr = link.p->SetWorkingDirectory(dir.c_str())) ||
        FAILED(hr = link.p->SetIconLocation(program.c_str(), 0)) ||
        FAILED(hr = link.p->SetDescription(description.c_str())) ||
        FAILED(hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(hr = file.p->Save(lnk.c_str(), TRUE)))
        return hrText(hr);
    return std::nullopt;
}

}  // namespace

fs::path u8path(std::string_view utf8) { return fs::path(widen(utf8)); }

std::string u8string(const fs::path& p) { return narrow(p.native()); }

std::optional<std::string> randomBytes(std::size_t n) {
    static const auto genRandom =
        systemProc<decltype(&BCryptGenRandom)>(L"bcrypt.dll", "BCryptGenRandom");
    if (!genRandom) return std::nullopt;
    std::string out(n, '\0');
    for (std::size_t have = 0; have < n;) {
        ULONG chunk = ULONG(std::min<std::size_t>(n - have, 1u << 30));
        if (!BCRYPT_SUCCESS(genRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + have), chunk,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return std::nullopt;
        have += chunk;
    }
    return out;
}

std::optional<std::string> env(const char* name) {
    auto wname = widen(name);
    std::wstring buf(256, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), DWORD(buf.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(n);  // too small: n is the size needed, terminator included
    }
}

void messageBox(const std::string& text) {
    using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    static const auto box = systemProc<MessageBoxFn>(L"user32.dll", "MessageBoxW");
    // MB_OK | MB_ICONINFORMATION | MB_RIGHT | MB_RTLREADING, for Hebrew text.
    constexpr UINT kStyle = 0x00180040;
    if (box && box(nullptr, widen(text).c_str(), widen(app.Title).c_str(), kStyle) != 0) return;
    std::fprintf(stderr, "%s: %s\n", std::string(app.Title).c_str(), text.c_str());
}

fs::path configDir() {
    auto base = envText("AppData");
    return (base.empty() ? tempDir() : u8path(base)) / app.ID;
}

fs::path localDir() {
    auto base = envText("LocalAppData");
    return (base.empty() ? tempDir() : u8path(base)) / app.ID;
}

fs::path documentsDir() {
    using KnownFolderFn = HRESULT(WINAPI*)(const GUID*, DWORD, HANDLE, PWSTR*);
    using TaskFreeFn = void(WINAPI*)(void*);
    static const auto knownFolder =
        systemProc<KnownFolderFn>(L"shell32.dll", "SHGetKnownFolderPath");
    static const auto taskFree = systemProc<TaskFreeFn>(L"ole32.dll", "CoTaskMemFree");
    // FOLDERID_Documents
    static const GUID kDocuments = {
        0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
    if (knownFolder) {
        PWSTR p = nullptr;
        HRESULT hr = knownFolder(&kDocuments, 0, nullptr, &p);
        std::wstring found = hr == S_OK && p ? std::wstring(p) : std::wstring();
        // The buffer is the system's even when the call failed.
        if (p && taskFree) taskFree(p);
        if (!found.empty()) return fs::path(found);
    }
    auto home = envText("USERPROFILE");
    return (home.empty() ? tempDir() / app.ID : u8path(home)) / "Documents";
}

std::optional<std::string> makePrivateDir(const fs::path& dir) {
    // The roaming folder is the user's own: its rights reach every folder made inside it.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

void makePrivateFile(const fs::path&) {}

bool holdLock(const fs::path& path) {
    // Shared with nobody: a second start cannot open it while this handle lives, and the system
    // closes it when the process ends, however it ends.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h != INVALID_HANDLE_VALUE;
}

namespace {

// The user of a process's token; empty when it cannot be read.
std::vector<unsigned char> tokenUser(HANDLE process) {
    using OpenTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using TokenInfoFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    static const auto openToken = systemProc<OpenTokenFn>(L"advapi32.dll", "OpenProcessToken");
    static const auto tokenInfo = systemProc<TokenInfoFn>(L"advapi32.dll", "GetTokenInformation");
    std::vector<unsigned char> out;
    HANDLE token = nullptr;
    if (!openToken || !tokenInfo || !openToken(process, TOKEN_QUERY, &token)) return out;
    DWORD size = 0;
    tokenInfo(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
        out.resize(size);
        if (!tokenInfo(token, TokenUser, out.data(), size, &size)) out.clear();
    }
    CloseHandle(token);
    return out;
}

// The port of a table row, kept in network order in the low 16 bits.
unsigned short rowPort(DWORD v) {
    return static_cast<unsigned short>((v & 0xff) << 8 | (v >> 8 & 0xff));
}

// The owner of the rows of the system's IPv4 TCP table `kind` that `match` picks out. A process
// that cannot even be looked at counts as `closed`: another account's, or unknown.
template <class Match>
PortOwner socketOwner(TCP_TABLE_CLASS kind, PortOwner closed, Match match) {
    using TableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);
    using EqualSidFn = BOOL(WINAPI*)(PSID, PSID);
    static const auto table = systemProc<TableFn>(L"iphlpapi.dll", "GetExtendedTcpTable");
    static const auto equalSid = systemProc<EqualSidFn>(L"advapi32.dll", "EqualSid");
    if (!table || !equalSid) return PortOwner::unknown;
    std::vector<unsigned char> buf;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int tries = 0; rc == ERROR_INSUFFICIENT_BUFFER && tries < 4; ++tries) {
        buf.resize(std::max<DWORD>(size, sizeof(MIB_TCPTABLE_OWNER_PID)));
        size = DWORD(buf.size());
        rc = table(buf.data(), &size, FALSE, AF_INET, kind, 0);
    }
    if (rc != NO_ERROR) return PortOwner::unknown;
    auto mine = tokenUser(GetCurrentProcess());
    if (mine.empty()) return PortOwner::unknown;
    auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
    PortOwner found = PortOwner::unknown;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const auto& row = rows->table[i];
        if (!match(rowPort(row.dwLocalPort), rowPort(row.dwRemotePort))) continue;
        // No owner named (Wine names none): the system will not say.
        if (row.dwOwningPid == 0) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.dwOwningPid);
        auto theirs = p ? tokenUser(p) : std::vector<unsigned char>();
        if (p) CloseHandle(p);
        if (theirs.empty()) {
            if (closed == PortOwner::other) return closed;
            continue;
        }
        if (!equalSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                      reinterpret_cast<TOKEN_USER*>(mine.data())->User.Sid))
            return PortOwner::other;
        found = PortOwner::us;
    }
    return found;
}

}  // namespace

PortOwner portOwner(unsigned short port) {
    // A listener we may not look at is not one to open the user's window on.
    return socketOwner(TCP_TABLE_OWNER_PID_LISTENER, PortOwner::other,
                       [&](unsigned short local, unsigned short) { return local == port; });
}

PortOwner peerOwner(std::uint32_t, unsigned short peerPort, unsigned short localPort) {
    // A browser's sandboxed network process may refuse even a query: only a token of another
    // account shuts a connection out. Rows are matched by their ports alone, which can only find
    // more owners than the one connection's.
    return socketOwner(TCP_TABLE_OWNER_PID_CONNECTIONS, PortOwner::unknown,
                       [&](unsigned short local, unsigned short remote) {
                           return local == peerPort && remote == localPort;
                       });
}

fs::path browserPath() {
    std::error_code ec;
    // A named browser is the one to use: when it is missing there is none, rather than another.
    if (auto chosen = envText("SORVEL_BROWSER"); !chosen.empty()) {
        auto p = u8path(chosen);
        return fs::exists(p, ec) ? p : fs::path();
    }
    for (auto var : {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"}) {
        auto base = envText(var);
        if (base.empty()) continue;
        auto p = u8path(base) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
        if (fs::exists(p, ec)) return p;
    }
    return {};
}

bool openApp(const std::string& url, int width, int height, bool fallback) {
    if (auto browser = browserPath(); !browser.empty()) {
        std::vector<std::wstring> args;
        for (auto& a : {
                 "--app=" + url,
                 "--user-data-dir=" + u8string(localDir() / "window"),
                 std::string("--no-first-run"),
                 std::string("--no-default-browser-check"),
                 std::string("--disable-features=Translate"),
                 std::string("--autoplay-policy=no-user-gesture-required"),
                 "--window-size=" + std::to_string(width) + "," + std::to_string(height),
             })
            args.push_back(quoteArg(widen(a)));
        if (startDetached(browser, args, SW_SHOWNORMAL)) return true;
    }
    if (fallback) openBrowser(url);
    return false;
}

std::string fileURL(const fs::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file:///";
    for (unsigned char c : narrow(path.native())) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '\\') {
            out += '/';
        } else if (plain || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void openBrowser(const std::string& url) { shellOpen(widen(url)); }

void openFile(const fs::path& path) { shellOpen(path.native()); }

void selectInFolder(const fs::path& path) {
    // Explorer splits its command line at commas, so the path is quoted whatever it holds.
    startDetached(systemProgram(L"explorer.exe", true),
                  {quoteArg(L"/select,"), quoteArg(path.native(), true)}, SW_SHOWNORMAL);
}

Failure runHidden(const fs::path& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit) {
    std::vector<std::wstring> wargs;
    for (auto& a : args) wargs.push_back(quoteArg(widen(a)));

    // The program and everything it starts live in a job: at the limit all of it ends, and
    // whatever is still running when the job closes goes with it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info));
    }
    PROCESS_INFORMATION pi;
    if (!startProcess(program.is_absolute() ? program : fs::path(), commandLine(program, wargs),
                      SW_HIDE, CREATE_NO_WINDOW | CREATE_SUSPENDED, pi)) {
        auto err = lastError();
        if (job) CloseHandle(job);
        return "cannot start " + u8string(program) + ": " + err;
    }
    bool inJob = job && AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    DWORD ms = DWORD(std::clamp<long long>(limit.count(), 0, 0x7fffffff));
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
        if (inJob)
            TerminateJobObject(job, 1);
        else
            TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (job) CloseHandle(job);
    return {};
}

FolderPick pickFolder(const std::string& title) {
    ComScope scope;
    if (FAILED(scope.hr)) return {FolderPick::None, {}};
    Ref<IFileOpenDialog> dialog;
    if (FAILED(com().create(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p))))
        return {FolderPick::None, {}};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    auto caption = widen(title);
    dialog.p->SetTitle(caption.c_str());
    // No window of ours to hang it on (the pages are the browser's): it comes up on its own.
    HRESULT hr = dialog.p->Show(nullptr);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {FolderPick::Cancelled, {}};
    if (FAILED(hr)) return {FolderPick::None, {}};
    Ref<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p))) return {FolderPick::Cancelled, {}};
    wchar_t* name = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
        return {FolderPick::Cancelled, {}};
    fs::path chosen(name);
    using FreeFn = void(WINAPI*)(LPVOID);
    if (auto release = systemProc<FreeFn>(L"ole32.dll", "CoTaskMemFree")) release(name);
    return {FolderPick::Picked, chosen};
}

fs::path programPath() {
    std::wstring buf(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
        buf.resize(buf.size() * 2);  // cut: the name did not fit
    }
}

bool runsFromTemp() {
    auto program = foldedPath(programPath());
    auto temp = foldedPath(tempDir());
    if (program.empty() || temp.empty()) return false;
    if (temp.back() != L'\\') temp += L'\\';
    return program.starts_with(temp);
}

Shortcuts makeShortcuts(std::string_view) {
    // FOLDERID_Desktop and FOLDERID_Programs (the Start menu's programs).
    static const GUID kDesktop = {
        0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
    static const GUID kPrograms = {
        0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
    Shortcuts out;
    auto program = programPath();
    ComScope scope;
    if (program.empty() || FAILED(scope.hr)) {
        out.missed = program.empty() ? lastError() : hrText(scope.hr);
        return out;
    }
    auto name = widen(app.Title) + L".lnk";
    for (const GUID* id : {&kDesktop, &kPrograms}) {
        auto dir = knownFolder(*id);
        if (dir.empty()) {
            if (!out.missed) out.missed = "a known folder is missing";
            continue;
        }
        auto lnk = dir / name;
        std::error_code ec;
        if (fs::exists(lnk, ec)) {
            auto target = linkTarget(lnk);
            if (target && foldedPath(*target) == foldedPath(program)) {
                out.places.push_back({lnk, false});
                continue;
            }
        }
        if (auto err = writeLink(lnk, program)) {
            if (!out.missed) out.missed = u8string(lnk) + ": " + *err;
            continue;
        }
        out.places.push_back({lnk, true});
    }
    return out;
}

bool needsNoSandbox() { return false; }

bool reuseAddressIsSafe() { return false; }

HttpResult httpGet(const std::string& url, const std::vector<std::string>& headers,
                   std::chrono::milliseconds limit, std::size_t maxBytes) {
    HttpResult result;
    HttpReply reply;
    if (auto err = exchange(url, headers, std::max(limit, milliseconds(1)), maxBytes, reply))
        result.error = *err;
    else
        result.reply = std::move(reply);
    return result;
}

SendFile::SendFile(const fs::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size;
    if (h != INVALID_HANDLE_VALUE && GetFileSizeEx(h, &size)) {
        size_ = std::uint64_t(size.QuadPart);
    } else if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
}

SendFile::~SendFile() {
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool SendFile::isOpen() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

// TransmitFile, asked of the socket's provider as its extension functions are, so that mswsock
// need not be linked.
bool SendFile::sendTo(std::uintptr_t socket, std::string_view before, std::uint64_t offset,
                      std::uint64_t length, std::string_view after) const {
    if (!isOpen()) return false;
    const SOCKET s = SOCKET(socket);
    GUID id = WSAID_TRANSMITFILE;
    LPFN_TRANSMITFILE transmit = nullptr;
    DWORD got = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &transmit, sizeof transmit,
                 &got, nullptr, nullptr) != 0 ||
        !transmit)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Without an OVERLAPPED, TransmitFile sends from the file's own position and returns once
    // all is sent; a call sends at most 2 GiB - 1 of the file, with the texts before and after.
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
    do {
        const DWORD chunk = DWORD(std::min<std::uint64_t>(length, 1u << 30));
        length -= chunk;
        TRANSMIT_FILE_BUFFERS texts{};
        if (!before.empty()) {
            texts.Head = const_cast<char*>(before.data());
            texts.HeadLength = DWORD(before.size());
            before = {};
        }
        if (length == 0 && !after.empty()) {
            texts.Tail = const_cast<char*>(after.data());
            texts.TailLength = DWORD(after.size());
        }
        if (!transmit(s, h, chunk, 0, nullptr, &texts, 0)) return false;
    } while (length > 0);
    return true;
}

namespace {

// A failed exclusive create: of kind Taken when something was at the name. A folder at path
// answers "access denied" rather than "exists".
Failure createFailed(DWORD e, const fs::path& path) {
    bool taken =
        e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ||
        (e == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    return Failure(winText(e), taken ? Failure::Kind::Taken : Failure::Kind::Other);
}

}  // namespace

PieceFile::PieceFile(const fs::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(CreateFileW(
          path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        opened = createFailed(e, path);
    }
}

PieceFile::~PieceFile() {
    if (reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Failure PieceFile::append(std::string_view bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h == INVALID_HANDLE_VALUE) return opened ? opened : "closed";
    while (!bytes.empty()) {
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) return lastError();
        bytes.remove_prefix(n);
        written_ += n;
    }
    return {};
}

Failure PieceFile::finish(std::uint64_t keep) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h == INVALID_HANDLE_VALUE) return opened ? opened : "closed";
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    Failure err;
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(keep);
    if (keep < written_ && (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)))
        err = lastError();
    if (!err && !FlushFileBuffers(h)) err = lastError();
    if (!CloseHandle(h) && !err) err = lastError();
    return err;
}

// The room is reserved address space, which promises no memory; `take` commits it as it is needed.
Room::Room(std::size_t size) {
    if (size == 0) return;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t grain = info.dwPageSize;
    const std::size_t span = (size + grain - 1) / grain * grain;
    void* p = VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS);
    if (!p) return;
    base_ = static_cast<char*>(p);
    size_ = size;
    span_ = span;
    grain_ = grain;
}

Room::~Room() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
}

bool Room::take(std::size_t n) {
    if (n <= taken_) return true;
    if (n > size_) return false;
    const std::size_t upto = (n + grain_ - 1) / grain_ * grain_;
    if (!VirtualAlloc(base_ + taken_, upto - taken_, MEM_COMMIT, PAGE_READWRITE)) return false;
    taken_ = upto;
    return true;
}

Failure replaceFile(const fs::path& from, const fs::path& to) {
    if (!moveFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return lastError();
    return {};
}

WriteFault writeFault(std::string_view error) {
    for (DWORD e : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL})
        if (error == winText(e)) return WriteFault::Full;
    for (DWORD e :
         {ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION})
        if (error == winText(e)) return WriteFault::Denied;
    return WriteFault::Other;
}

Failure renameNew(const fs::path& from, const fs::path& to) {
    if (moveFile(from, to, MOVEFILE_WRITE_THROUGH)) return {};
    DWORD e = GetLastError();
    bool taken = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS;
    return Failure(winText(e), taken ? Failure::Kind::Taken : Failure::Kind::Other);
}

// The roaming folder's rights are the user's alone already: ownerOnly changes nothing here.
Failure createExclusive(const fs::path& path, std::string_view bytes, bool, bool) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return createFailed(GetLastError(), path);
    auto err = writeAll(h, bytes);
    if (!CloseHandle(h) && !err) err = lastError();
    if (err) DeleteFileW(path.c_str());
    return err;
}

std::tm localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

// The PDF export's messages name this platform's browser and its print dialog's PDF choice.
const char* const kPdfNeedsBrowser =
    "לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב\"הדפסה\" ולבחור שם "
    "\"Microsoft Print to PDF\".";
const char* const kPdfFailed =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";

}  // namespace platform
