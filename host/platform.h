#pragma once
// Everything the host asks of the operating system and of other programs. One implementation per
// platform (platform_posix.cpp, platform_windows.cpp); the rest of the host never asks which one it
// runs on. Paths cross this boundary as std::filesystem::path made from UTF-8; texts are UTF-8.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"

namespace platform {

namespace fs = std::filesystem;

// A path from UTF-8 text, and back. Never build a path from a plain std::string: on Windows that is
// read in the ANSI code page and Hebrew names are mangled.
fs::path u8path(std::string_view utf8);
std::string u8string(const fs::path& p);

// `n` bytes from the system's cryptographic random source; nullopt when it cannot deliver.
std::optional<std::string> randomBytes(std::size_t n);

// This moment in local time; the C library's own localtime shares one buffer between threads.
std::tm localNow();

// The value of an environment variable, nullopt when it is not set.
std::optional<std::string> env(const char* name);

// A modal message with the caption app.Title and one OK button, right to left; returns when closed.
// Where no dialog can be shown, the text goes to standard error.
void messageBox(const std::string& text);

// The roaming configuration folder (data, draft, preferences, dated backups), already joined with
// app.ID. Not created here.
fs::path configDir();
// The local folder for browser profiles, already joined with app.ID. Not created here.
fs::path localDir();
// The user's Documents folder.
fs::path documentsDir();

// Makes dir the user's alone where the system has modes: created 0700 together with any missing
// folder above it, an existing one narrowed to 0700. An error text on failure.
std::optional<std::string> makePrivateDir(const fs::path& dir);
// Narrows an existing file to its owner alone (0600) where the system has modes.
void makePrivateFile(const fs::path& path);

// Takes an exclusive lock on the file at path (created when missing) and holds it until the
// process ends: flock on Linux, a handle shared with nobody on Windows. False when another process
// holds it or the file cannot be opened.
bool holdLock(const fs::path& path);

// Who listens on 127.0.0.1:port: this user, another account, or unknown (nothing listens there or
// the system will not say).
enum class PortOwner { us, other, unknown };
PortOwner portOwner(unsigned short port);
// Who made the loopback connection that comes from peerAddress:peerPort (IPv4, host order) to our
// localPort, in the same terms.
PortOwner peerOwner(std::uint32_t peerAddress, unsigned short peerPort, unsigned short localPort);

// The browser that shows the program's windows and prints its PDFs; empty when none is found.
fs::path browserPath();

// Opens url in an application window of browserPath() with the program's own profile
// (localDir()/"window"). True when the browser was started; otherwise, when fallback is set, the
// url goes to openBrowser.
bool openApp(const std::string& url, int width, int height, bool fallback);

// A file:// address for an absolute path, every byte outside the unreserved set escaped.
std::string fileURL(const fs::path& path);

// Opens a link with the user's default handler. Not waited for; failures are not reported.
void openBrowser(const std::string& url);
// Opens a file with its associated program, or a folder in the file manager. Not waited for.
void openFile(const fs::path& path);
// Shows the folder that holds path, with that file selected. Not waited for.
void selectInFolder(const fs::path& path);

// The system's folder chooser, modal, waited for: on Windows its folder dialog, elsewhere zenity or
// kdialog where there is a display. None: no chooser to be had, so the caller asks for a typed
// path.
struct FolderPick {
    enum Kind { Picked, Cancelled, None } kind = None;
    fs::path path;
};
FolderPick pickFolder(const std::string& title);

// The running program's own file.
fs::path programPath();

// Whether the running program lies in the system's temporary folder (on Windows where Explorer runs
// a program from when it is opened straight out of a ZIP file), which is emptied now and then.
bool runsFromTemp();

// Shortcuts that start the running program, on the desktop and among the system's programs: on
// Windows links in the Desktop and Programs known folders, on Linux a desktop entry in the XDG
// desktop folder (marked trusted) and in the user's applications folder. A shortcut already there
// is replaced only when it starts another program. `icon` is the program's icon as a PNG, for a
// system whose shortcuts cannot take it from the program file.
struct Shortcut {
    fs::path path;
    bool made = false;  // written now; false when the one there already started this program
};
struct Shortcuts {
    std::vector<Shortcut> places;  // those that are there now
    Failure missed;                // set when a place got none: why
};
Shortcuts makeShortcuts(std::string_view icon);

// Runs a program with separate arguments and a hidden window, and waits for it to end; it is killed
// when `limit` passes first. The exit code is not reported: callers judge by what the program left.
// Returns an error text only when the program could not be started.
Failure runHidden(const fs::path& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit);

// The PDF export's two messages: they name this platform's browser and its print dialog's own way
// of saving a PDF.
extern const char* const kPdfNeedsBrowser;
extern const char* const kPdfFailed;

// True when the process runs with administrator rights a browser refuses to run under without
// --no-sandbox (root on Linux; never on Windows).
bool needsNoSandbox();

// Whether a listening socket may set SO_REUSEADDR: on Linux it only lets a new listener reuse a
// port whose old connections linger, on Windows it would let two listeners share the port.
bool reuseAddressIsSafe();

// One HTTPS (or, for tests, plain HTTP) GET: redirects followed, certificates verified, the whole
// exchange limited to `limit`, at most `maxBytes` of the body kept (`cut` tells that more came).
struct HttpReply {
    long status = 0;
    std::string body;
    bool cut = false;
};
struct HttpResult {
    std::optional<HttpReply> reply;  // nullopt when the exchange failed
    std::string error;               // why, when it failed
};
HttpResult httpGet(const std::string& url, const std::vector<std::string>& headers,
                   std::chrono::milliseconds limit, std::size_t maxBytes);

// One message handed to an SMTP server: TLS from the first byte or after STARTTLS (never in the
// clear), the login with the server's own choice of PLAIN or LOGIN, MAIL FROM, RCPT TO and DATA.
// The server's certificate must chain to a root the system trusts, or to the authority in caFile
// when one is named, and name the host. The whole exchange is limited to `limit`.
struct MailServer {
    std::string host;
    unsigned short port = 0;
    bool implicitTls = false;
    std::string user, password;
    fs::path caFile;  // empty: the system's roots alone
};
// Why a message did not go: what the user can do something about, told apart.
enum class MailFault {
    None,
    Reach,        // no connection to the server (a wrong name or port, no network, it is down)
    Auth,         // the server refused the user name or password
    Certificate,  // the server's certificate is not one to trust for that name
    Secure,       // no secure connection could be made (no STARTTLS, a failed handshake)
    Refused,      // the server refused this sender, recipient or message
    Other,
};
struct MailResult {
    MailFault fault = MailFault::None;
    std::string detail;  // the library's or the server's own words, for the log
};
MailResult sendMail(const MailServer& server, const std::string& from,
                    const std::vector<std::string>& to, std::string_view message,
                    std::chrono::milliseconds limit);

// A secret sealed for this user on this computer where the system offers that (the user's data
// protection on Windows), and opened again; elsewhere the bytes stay as they are, and the file that
// holds them is the user's alone. nullopt when the system refuses.
std::optional<std::string> sealSecret(std::string_view plain);
std::optional<std::string> openSecret(std::string_view sealed);

// A temporary file written in pieces, for bytes that arrive over time: created as createExclusive
// creates (failing when anything exists at path, a link never followed: then of kind Taken), each
// append writes its bytes and sets them on their way to the disk, and `finish` keeps the first
// `keep` bytes written (those after are dropped), flushes them to stable storage and closes it.
// Destroyed before `finish`, it is closed without flushing; removing it is the caller's part.
class PieceFile {
public:
    explicit PieceFile(const fs::path& path);
    ~PieceFile();
    PieceFile(const PieceFile&) = delete;
    PieceFile& operator=(const PieceFile&) = delete;

    Failure opened;  // set when the file could not be created; append and finish then fail too
    Failure append(std::string_view bytes);
    Failure finish(std::uint64_t keep);

private:
    std::intptr_t handle_;
    std::uint64_t written_ = 0;
};

// A file held open for reading whose bytes go out on a connected socket by the system's own
// zero-copy send (sendfile, TransmitFile): they never pass through the program's memory. A file
// renamed over its path meanwhile leaves it the bytes it was opened on.
class SendFile {
public:
    explicit SendFile(const fs::path& path);
    ~SendFile();
    SendFile(const SendFile&) = delete;
    SendFile& operator=(const SendFile&) = delete;

    bool isOpen() const;
    std::uint64_t size() const { return size_; }  // as it was opened
    // Sends `before`, then `length` bytes of the file from `offset`, then `after` on `socket`, the
    // system's handle of a connected stream socket, as one stream with no pause between them;
    // false when not all of it went.
    bool sendTo(std::uintptr_t socket, std::string_view before, std::uint64_t offset,
                std::uint64_t length, std::string_view after) const;

private:
    std::intptr_t handle_;
    std::uint64_t size_ = 0;
};

// Address space set aside for up to `size` bytes, whose memory is taken only as `take` asks for it:
// room for all a request claims costs nothing until its bytes come, and what is in it never moves.
// Without address space to be had, `data()` is null and `size()` 0.
class Room {
public:
    explicit Room(std::size_t size);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    char* data() const { return base_; }
    std::size_t size() const { return size_; }
    // Makes the first n bytes (n <= size()) usable, zeroed where new; false when the system has no
    // memory for them.
    bool take(std::size_t n);

private:
    char* base_ = nullptr;
    std::size_t size_ = 0, span_ = 0, grain_ = 0, taken_ = 0;
};

// Renames from over to, replacing a file there, and makes the rename itself survive a power cut.
Failure replaceFile(const fs::path& from, const fs::path& to);
// What a failed write's error text (from writeDurable, replaceFile, ...) says went wrong, as far as
// the user can do something about it.
enum class WriteFault { Full, Denied, Other };
WriteFault writeFault(std::string_view error);

// Renames from to `to` only when nothing exists at `to` (checked and done as one step by the
// system). A failure of kind Taken when something was there.
Failure renameNew(const fs::path& from, const fs::path& to);

// Creates a new file exclusively (failing when anything exists at path, a symbolic link included,
// which is never followed), writes bytes to it and flushes them to stable storage, so a rename that
// follows never points at unwritten data. A failure of kind Taken when something existed there. On
// any other failure no partly written file is left behind.
// `temporary`: the file is renamed before anyone relies on it, and the rename's own flush makes its
// name durable, so the folder is not flushed for it here. `ownerOnly`: made readable by its owner
// alone (0600) from the first moment, where the system has modes.
Failure createExclusive(const fs::path& path, std::string_view bytes, bool temporary = false,
                        bool ownerOnly = false);

}  // namespace platform
