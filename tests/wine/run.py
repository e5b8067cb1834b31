#!/usr/bin/env python3
"""Runs Sorvel.exe under Wine and checks the Windows side of the host end to end.

    tests/wine/run.py build-win/Sorvel.exe

Everything lives in one temporary folder (HOME, TMPDIR, WINEPREFIX); the Wine prefix is made for
the run and its processes are ended with `wineserver -k` at the end. The programs Sorvel.exe starts
(msedge.exe, rundll32.exe, explorer.exe) are replaced by msedge_standin.cpp, which records what it
was started with; link_reader.cpp reads back the shortcuts it makes through the shell's link object. Wine's own noise on standard error goes to log files; only behaviour is judged.
"""

import http.client
import http.server
import json
import os
import re
import shutil
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
VERSION = "1.0.0"
APP_ID = "TavrelSorvel"
SLUG = "dorvantesk"
CXX = "x86_64-w64-mingw32-g++-posix"
OBJDUMP = "x86_64-w64-mingw32-objdump"

# A data file another program holds is named as writing refused, with what to do.
SAVE_DENIED = ("השמירה לא הצליחה: אין הרשאה לכתוב בתיקיית הנתונים של התוכנה. אם תוכנה אחרת (כמו "
               "אנטי-וירוס) חוסמת אותה, אשרו לה גישה ונסו שוב.")
BAD_LINK = "קישור לא תקין"
PDF_NEEDS_EDGE = ('לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב"הדפסה" '
                  'ולבחור שם "Microsoft Print to PDF".')
PDF_FAILED = 'שמירת ה-PDF לא הצליחה. אפשר להשתמש ב"הדפסה" ולבחור שם "Microsoft Print to PDF".'

# Where the Documents known folder is moved to, so that a path under it can only come from the
# known-folder call and not from the USERPROFILE fallback.
DOCUMENTS = "C:\\Docs\\מסמכים שלי"
# The same for the Desktop and the Start menu's Programs, where the shortcuts go.
DESKTOP = "C:\\Desk\\שולחן העבודה"
PROGRAMS = "C:\\Menu\\תוכניות"
LINK_READER = "C:\\standin\\link_reader.exe"
EDGE_TAIL = "\\Microsoft\\Edge\\Application\\msedge.exe"
EXPLORER = "C:\\windows\\explorer.exe"
RUNDLL32 = "C:\\windows\\system32\\rundll32.exe"
SORVEL = "C:\\Sorvel\\Sorvel.exe"
STANDIN = "C:\\standin\\standin.exe"
SW_HIDE = 0
NO_EXTRAS = "mscoree,mshtml=;winemenubuilder.exe=d"
# The libraries Windows always loads from its own folder (its KnownDLLs), whatever lies beside the
# program: nothing to ship with it, and nothing a planted file could stand in for.
KNOWN_DLLS = {f"{name}.dll" for name in (
    "ntdll kernel32 kernelbase advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus "
    "imagehlp imm32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore "
    "shell32 shlwapi user32 wldap32 ws2_32").split()}


class Failed(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failed(what)


def equal(got, want, what):
    if got != want:
        raise Failed(f"{what}:\n      got  {got!r}\n      want {want!r}")


# ---- the run's folders and Wine ----

class World:
    root = prefix = logs = None  # set by main
    env = {}
    folders = {}  # the stand-in's view of AppData, LocalAppData, ProgramFiles, ProgramFiles(x86)

    @classmethod
    def unix(cls, win):
        expect(win[:3].upper() == "C:\\", f"not a path on drive C: {win!r}")
        return cls.prefix / "drive_c" / win[3:].replace("\\", "/")

    @classmethod
    def wine(cls, *args, timeout=120, log="wine"):
        with open(cls.logs / f"{log}.log", "ab") as out:
            return subprocess.run(["wine", *args], env=cls.env, stdout=out, stderr=out,
                                  timeout=timeout).returncode


def wine_env(root):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("SORVEL_", "XDG_", "WINE", "DISPLAY", "WAYLAND"))}
    env.update({
        "HOME": str(root / "home"),
        "TMPDIR": str(root / "tmp"),
        "XDG_CONFIG_HOME": str(root / "home" / ".config"),
        "XDG_DATA_HOME": str(root / "home" / ".local" / "share"),
        "XDG_CACHE_HOME": str(root / "home" / ".cache"),
        "WINEPREFIX": str(root / "prefix"),
        "WINEDEBUG": "-all",
        # No Mono or Gecko downloads, no menu entries.
        "WINEDLLOVERRIDES": NO_EXTRAS,
        "LC_ALL": "C.UTF-8",
    })
    return env


def registry_file(path):
    # Windows creates no window without a display unless told to use the null driver. Links that
    # still reach Wine's browser bridge go to `true`, never to a browser on this machine.
    text = "\r\n".join([
        "Windows Registry Editor Version 5.00", "",
        "[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]", '"Graphics"="null"', "",
        "[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]", '"Browsers"="true"', "",
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]",
        '"Personal"="' + DOCUMENTS.replace("\\", "\\\\") + '"',
        '"Desktop"="' + DESKTOP.replace("\\", "\\\\") + '"',
        '"Programs"="' + PROGRAMS.replace("\\", "\\\\") + '"', "", ""])
    path.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))


def build_standin(out, source="msedge_standin.cpp", libs=()):
    subprocess.run([CXX, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror", "-static",
                    "-municode", "-mwindows", "-o", str(out), str(HERE / source), *libs],
                   check=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- what the stand-ins recorded ----

def calls():
    try:
        text = World.unix("C:\\standin\\calls.jsonl").read_text(encoding="utf-8")
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in text.split("\n")[:-1] if line]  # complete lines only


def wait_call(pred, after=0, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for c in calls()[after:]:
            if pred(c):
                return c
        time.sleep(0.1)
    raise Failed("no stand-in was started as expected; it recorded:\n      " +
                 "\n      ".join(json.dumps(c, ensure_ascii=False) for c in calls()[after:]))


def started(exe):
    return lambda c: c.get("exe", "").lower() == exe.lower()


def window_of(port, path="/"):
    """An application window on port: the main page with its launch code, any other path as a
    prefix."""
    want = f"--app=http://127.0.0.1:{port}{path}"
    return lambda c: c.get("exe", "").lower().endswith("\\msedge.exe") and c["args"] and (
        re.fullmatch(re.escape(want) + r"\?launch=[0-9a-f]{32}", c["args"][0]) if path == "/"
        else c["args"][0].startswith(want))


def edge(base):
    return World.folders[base] + EDGE_TAIL


def place_edge(*bases):
    for base in ("ProgramFiles(x86)", "ProgramFiles", "LocalAppData"):
        p = World.unix(edge(base))
        if base in bases:
            p.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(World.unix(STANDIN), p)
        elif p.exists():
            p.unlink()


# ---- the program ----

class Sorvel:
    def __init__(self, name, env=None, without_x86=False, port=None, own_folder=False, exe=SORVEL):
        self.name = name
        base = World.folders["AppData"] + (f"\\{name}" if own_folder else "")
        self.running = World.unix(base + f"\\{APP_ID}\\running.json")
        self.port = port or free_port()
        # rundll32.exe is the stand-in rather than Wine's own, for Sorvel and what it starts; what
        # Sorvel must not wait for stays up for a minute.
        e = dict(World.env, SORVEL_PORT=str(self.port), STANDIN_LINGER_MS="60000",
                 WINEDLLOVERRIDES=NO_EXTRAS + ";rundll32.exe=n", **(env or {}))
        # Wine sets ProgramFiles(x86) and AppData itself; only a command shell in between can
        # change them. A copy with a folder of its own holds a ledger of its own: copies that share
        # one are one host.
        sets = (["set ProgramFiles(x86)="] if without_x86 else []) + \
            ([f"set AppData={World.folders['AppData']}\\{name}"] if own_folder else [])
        cmd = ["wine", "cmd", "/c", "&& ".join(sets + [exe])] if sets else ["wine", exe]
        self.log = open(World.logs / f"{name}.log", "ab")
        self.began = time.monotonic()
        self.proc = subprocess.Popen(cmd, env=e, stdout=self.log, stderr=self.log)
        self.token = None

    def request(self, method, path, body=None, token=None, timeout=30):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = {"X-Token": token} if token else {}
        if body is not None and not isinstance(body, bytes):
            body = json.dumps(body, ensure_ascii=False).encode()
        try:
            c.request(method, path, body=body, headers=headers)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def serving(self, timeout=60):
        """Waits until the copy serves and has written down where; reads the token there, as a
        second start does, and returns the main page as its window gets it."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            expect(self.proc.poll() is None, f"{self.name} ended with {self.proc.returncode}")
            try:
                status, _ = self.request("GET", "/alive", timeout=5)
                rec = json.loads(self.running.read_text())
                if status == 204 and rec["addr"] == f"127.0.0.1:{self.port}":
                    self.token = rec["token"]
                    return self.as_window()
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.2)
        raise Failed(f"{self.name} did not serve on port {self.port}")

    def session(self):
        """The window's session cookie, traded for a launch code."""
        code = self.ok("/api/launch", {})["code"]
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.request("GET", f"/?launch={code}")
            r = c.getresponse()
            r.read()
            return (r.getheader("Set-Cookie") or "").split(";")[0]
        finally:
            c.close()

    def as_window(self, path="/"):
        """GET as the window makes it, with its session: the main page's text for "/", else
        (status, body)."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.request("GET", path, headers={"Cookie": self.session()})
            r = c.getresponse()
            return r.read().decode() if path == "/" else (r.status, r.read())
        finally:
            c.close()

    def api(self, path, body=None, timeout=30):
        status, data = self.request("POST", path, body, self.token, timeout)
        return status, json.loads(data) if data.startswith((b"{", b"[")) else data.decode()

    def ok(self, path, body=None, timeout=30):
        status, reply = self.api(path, body, timeout)
        equal(status, 200, f"status of {path} (reply {reply!r})")
        return reply

    def ended(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failed(f"{self.name} still runs after {timeout} s")


# ---- the maker's site: one that answers, one that trickles ----

class Feeds(http.server.BaseHTTPRequestHandler):
    docs = {
        f"/apps/{SLUG}/version.json": {"version": "1.2.0", "url": "https://tavrel.example/get",
                                       "notes": "גרסה חדשה"},
        f"/apps/{SLUG}/ads.json": {"ads": [{"id": "a1", "title": "שבת שלום", "text": "הודעה"}]},
    }

    def do_GET(self):
        doc = self.docs.get(self.path)
        body = json.dumps(doc, ensure_ascii=False).encode() if doc else b"{}"
        self.send_response(200 if doc else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Trickle(socketserver.BaseRequestHandler):
    # Answers at once and then sends one byte every half second: no single step ever waits long,
    # so only a limit on the whole exchange ends it.
    def handle(self):
        self.request.recv(65536)
        try:
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{")
            for _ in range(120):
                time.sleep(0.5)
                self.request.sendall(b" ")
        except OSError:
            pass


def serve(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


# ---- reading the executable ----

def pe_resources(data):
    """{type: {id: bytes}} of the first language of each resource."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    expect(data[pe:pe + 4] == b"PE\0\0", "no PE header")
    sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    dirs = opt + (112 if struct.unpack_from("<H", data, opt)[0] == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, dirs + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", data, opt + opt_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for vsize, va, raw_size, raw in table:
            if va <= rva < va + max(vsize, raw_size):
                return raw + rva - va
        raise Failed(f"RVA {rva:#x} outside every section")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", data, base + at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    out = {}
    for rtype, t in entries(0):
        for rid, r in entries(t & 0x7FFFFFFF):
            lang_target = next(entries(r & 0x7FFFFFFF))[1]
            rva, size = struct.unpack_from("<II", data, base + lang_target)
            out.setdefault(rtype, {})[rid] = data[offset(rva):offset(rva) + size]
    return out


def version_info(block):
    """The fixed file info's versions and the strings of a VS_VERSIONINFO block."""
    def node(at):
        length, value_len, kind = struct.unpack_from("<HHH", block, at)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_len * 2 if kind == 1 else value_len
        value = block[value_at:value_at + value_size]
        children, child = [], (value_at + value_size + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    expect(key == "VS_VERSION_INFO", "no VS_VERSION_INFO block")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<6I", fixed)
    expect(sig == 0xFEEF04BD, "no fixed file info")
    dotted = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = {}
    for k, _, tables, _ in children:
        if k == "StringFileInfo":
            for _, _, items, _ in tables:
                for name, value, _, _ in items:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return dotted(fms, fls), dotted(pms, pls), strings


# ---- the checks, in the order they run ----

CHECKS = []


def check(fn):
    CHECKS.append(fn)
    return fn


S = type("State", (), {})()  # what the checks hand on to each other


@check
def imports_only_system_libraries():
    """Sorvel.exe is a GUI program that imports only DLLs Windows takes from its own folder."""
    dump = subprocess.run([OBJDUMP, "-p", str(S.exe)], capture_output=True, text=True,
                          check=True).stdout
    expect("(Windows GUI)" in dump, "the subsystem is not Windows GUI")
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
    expect("kernel32.dll" in dlls, f"no imports found: {sorted(dlls)}")
    equal(sorted(dlls - KNOWN_DLLS), [], "imports that are not known system DLLs")
    # user32, shell32 and ole32 are loaded on first use, so none of them is needed to start.
    equal(sorted(dlls & {"user32.dll", "shell32.dll", "ole32.dll"}), [], "imports loaded early")


@check
def version_block_and_icon():
    """Explorer's properties show the version block; the icon group holds six PNG sizes."""
    res = pe_resources(S.exe.read_bytes())
    expect(16 in res, "no version resource")
    file_version, product_version, strings = version_info(next(iter(res[16].values())))
    equal((file_version, product_version), (VERSION + ".0", VERSION + ".0"), "fixed versions")
    for key, want in [("CompanyName", "Tavrel"), ("FileDescription", "Sorvel"),
                      ("ProductName", "Sorvel"), ("InternalName", "Sorvel"),
                      ("FileVersion", VERSION + ".0"), ("ProductVersion", VERSION + ".0")]:
        equal(strings.get(key), want, key)
    expect(14 in res and 3 in res, "no icon group")
    group = next(iter(res[14].values()))
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    for i in range(count):
        w, _, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        png = res[3][icon_id]
        expect(png.startswith(b"\x89PNG\r\n\x1a\n"), f"icon {icon_id} is not stored as PNG")
        equal(struct.unpack_from(">I", png, 16)[0], w or 256, f"width of icon {icon_id}")
        sizes.append(w or 256)
    equal(sorted(sizes, reverse=True), [256, 64, 48, 32, 24, 16], "icon sizes")


@check
def start_opens_the_main_window():
    """Start-up opens / in Edge from ProgramFiles(x86) with the seven arguments, shown normally."""
    S.main.page = S.main.serving()
    c = wait_call(window_of(S.main.port))
    equal(c["exe"], edge("ProgramFiles(x86)"), "Edge started")
    equal(c["args"], [
        c["args"][0],
        "--user-data-dir=" + World.folders["LocalAppData"] + f"\\{APP_ID}\\window",
        "--no-first-run", "--no-default-browser-check", "--disable-features=Translate",
        "--autoplay-policy=no-user-gesture-required", "--window-size=1400,900"], "arguments")
    equal(c["show"], None, "window show state (None: shown normally)")


@check
def page_carries_the_token():
    expect(f'data-app="{APP_ID}"' in S.main.page and f'data-version="{VERSION}"' in S.main.page,
           "the page lacks data-app or data-version")
    expect(S.main.token and re.fullmatch("[0-9a-f]{48}", S.main.token), "no 48-digit token")
    equal(S.main.ok("/api/ping"), {"ok": True}, "ping with the page's token")
    status, bare = S.main.request("GET", "/")
    equal(status, 403, "status of / without the window's session")
    expect(S.main.token.encode() not in bare and b"var TOKEN" not in bare,
           "/ without the window's session holds the token")
    status, _ = S.main.request("POST", "/api/ping", b"", "0" * 48)
    equal(status, 403, "status of a ping with another token")


@check
def state_names_the_documents_known_folder():
    state = S.main.ok("/api/state")
    S.docs = DOCUMENTS + "\\Sorvel"
    equal(state["docs"], S.docs, "docs")
    equal((state["folder"], state["version"], state["data"]), ("Sorvel", VERSION, None),
          "folder, version and data")
    expect(World.unix(S.docs).is_dir(), "/api/state did not create the export folder")


def saved(reply):
    """A save's answer without the revision it names, which must be there."""
    body = reply[1] if isinstance(reply, tuple) else reply
    rev = body.pop("rev", None) if isinstance(body, dict) else None
    equal(isinstance(rev, str) and rev != "", True, f"a revision in {reply!r}")
    return reply


@check
def save_lands_byte_for_byte_with_the_days_backup():
    config = World.unix(World.folders["AppData"] + f"\\{APP_ID}")
    first = ('{"members": [{"id":"m1","name":"יעקב כהן","seat":"12א"}],'
             ' "settings":{"name":"בית הכנסת \\"אהל משה\\""}}').encode()
    second = '{"members":[{"id":"m1","name":"רחל לוי"}],"entries":[]}'.encode()
    day = time.strftime("%Y-%m-%d")
    equal(saved(S.main.ok("/api/data", first)), {"ok": True}, "first save")
    equal((config / "data.json").read_bytes(), first, "data.json after the first save")
    equal(sorted(p.name for p in (config / "backups").iterdir()), [f"data-{day}.json"], "backups")
    # Megabytes of white space after the value are written as they come, and cut when placed.
    equal(saved(S.main.ok("/api/data", second + b" " * (3 << 20))), {"ok": True}, "second save")
    equal((config / "data.json").read_bytes(), second, "data.json after the second save")
    equal((config / "backups" / f"data-{day}.json").read_bytes(), first, "the day's backup")
    equal(sorted(p.name for p in config.iterdir()),
          ["backups", "data.json", "host.lock", "running.json", "window.key"], "config folder")
    equal(len((config / "window.key").read_text().strip()), 64, "the windows' key")
    equal(S.main.ok("/api/state")["data"], json.loads(second), "data of /api/state")
    S.config, S.saved = config, second


def save_while_held(hold_ms, body):
    mark = len(calls())
    holder = subprocess.Popen(["wine", STANDIN, "--hold",
                               World.folders["AppData"] + f"\\{APP_ID}\\data.json", str(hold_ms)],
                              env=World.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_call(lambda c: "held" in c, mark)
        return S.main.api("/api/data", body)
    finally:
        holder.wait(30)


@check
def save_outlasts_a_short_hold_on_the_data_file():
    """A reader that has data.json open for a moment delays a save; a long hold fails it whole."""
    body = '{"members":[{"id":"m2","name":"שרה"}]}'.encode()
    equal(saved(save_while_held(800, body)), (200, {"ok": True}), "save during a short hold")
    equal((S.config / "data.json").read_bytes(), body, "data.json after it")
    late = b'{"members":[]}'
    equal(save_while_held(3500, late), (400, {"error": SAVE_DENIED, "code": "denied"}), "save during a long hold")
    equal((S.config / "data.json").read_bytes(), body, "data.json after the failed save")


@check
def backup_files_are_numbered_and_shown_in_explorer():
    raw = '{"members":[{"name":"משה"}]}'
    body = ('{"name":"גיבוי Sorvel","data":' + raw + '}').encode()
    for name in ["גיבוי Sorvel.sorvel", "גיבוי Sorvel (2).sorvel"]:
        mark = len(calls())
        path = f"{S.docs}\\{name}"
        equal(S.main.ok("/api/backupfile", body), {"path": path}, "reply")
        equal(World.unix(path).read_bytes(), raw.encode(), name)
        c = wait_call(started(EXPLORER), mark)
        equal((c["args"], c["show"]), (["/select,", path], None), "Explorer's arguments and show")


def opened_hidden(path_or_url, mark):
    c = wait_call(lambda c: started(RUNDLL32)(c) and c["args"][-1:] == [path_or_url], mark)
    equal((c["args"], c["show"]), (["url.dll,FileProtocolHandler", path_or_url], SW_HIDE),
          "rundll32's arguments and show state")


@check
def csv_and_word_files_land_and_open():
    text = "שם,סכום\r\nכהן,18\r\n"
    mark = len(calls())
    path = S.docs + "\\דוח חודשי.csv"
    equal(S.main.ok("/api/csv", {"name": "דוח: חודשי", "text": text}), {"path": path}, "CSV")
    equal(World.unix(path).read_bytes(), b"\xef\xbb\xbf" + text.encode(), "CSV bytes")
    opened_hidden(path, mark)

    mark = len(calls())
    path = S.docs + "\\סיכום שנתי.docx"
    doc = {"title": "סיכום", "blocks": [{"t": "p", "runs": [{"text": "תודה רבה"}]}]}
    equal(S.main.ok("/api/docx", {"name": "סיכום שנתי", "doc": doc}), {"path": path}, "Word")
    with zipfile.ZipFile(World.unix(path)) as z:
        expect("תודה רבה" in z.read("word/document.xml").decode(), "the text is not in the body")
    opened_hidden(path, mark)

    mark = len(calls())
    equal(S.main.ok("/api/folder"), {"ok": True}, "/api/folder")
    opened_hidden(S.docs, mark)


@check
def links_open_hidden_through_rundll32():
    mark = len(calls())
    equal(S.main.api("/api/link", {"url": "http://wa.me/972501234567"}),
          (400, {"error": BAD_LINK, "code": "badLink"}), "a plain http link")
    url = "https://wa.me/972501234567?text=" + "שלום רב"
    equal(S.main.ok("/api/link", {"url": url}), {"ok": True}, "a WhatsApp link")
    opened_hidden(url, mark)
    time.sleep(0.5)
    equal([c["args"] for c in calls()[mark:] if "http://wa.me/972501234567" in c.get("args", [])],
          [], "what the plain link opened")


def read_link(path):
    World.unix("C:\\standin\\link.json").unlink(missing_ok=True)
    code = World.wine(LINK_READER, path, "C:\\standin\\link.json", log="links")
    reply = json.loads(World.unix("C:\\standin\\link.json").read_text(encoding="utf-8"))
    equal((code, reply.get("error")), (0, None), f"reading {path}")
    return reply


def expect_links(reply, exe, made):
    places = [DESKTOP + "\\Sorvel.lnk", PROGRAMS + "\\Sorvel.lnk"]
    equal([(p["path"], p["made"]) for p in reply["places"]], [(p, made) for p in places],
          "the shortcuts' places")
    equal(reply.get("missed"), None, "a place that got none")
    for path in places:
        link = read_link(path)
        equal(link, {"target": exe, "dir": exe[:exe.rindex("\\")], "icon": exe, "iconIndex": 0},
              f"what {path} points at")


@check
def shortcuts_in_the_desktop_and_programs_known_folders():
    """Links through IShellLinkW in both known folders; made again only when they point elsewhere."""
    expect_links(S.main.ok("/api/shortcut"), SORVEL, True)
    desk = World.unix(DESKTOP + "\\Sorvel.lnk")
    written = desk.stat().st_mtime_ns
    expect_links(S.main.ok("/api/shortcut"), SORVEL, False)
    equal(desk.stat().st_mtime_ns, written, "the desktop's link after the second request")


@check
def a_copy_in_temp_warns_once_and_then_takes_the_links_over():
    """Run from %TEMP% as Explorer runs a ZIP's program: it says so once, then its links replace
    the ones that point at the other copy, which takes them back when asked."""
    exe = World.folders["TEMP"] + "\\Temp1_Sorvel.zip\\Sorvel.exe"
    World.unix(exe).parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(S.exe, World.unix(exe))
    temp = Sorvel("temp", exe=exe, own_folder=True)
    try:
        temp.serving()
        first = temp.ok("/api/shortcut")
        expect("תיקייה זמנית" in first.get("warn", ""), f"no warning: {first!r}")
        expect_links(S.main.ok("/api/shortcut"), SORVEL, False)  # nothing was touched
        expect_links(temp.ok("/api/shortcut"), exe, True)
        equal(temp.ok("/api/shortcut").get("warn"), None, "a second warning")
        equal(temp.ok("/api/quit"), {"ok": True}, "quit")
        equal(temp.ended(20), 0, "exit code")
    finally:
        if temp.proc.poll() is None:
            temp.proc.kill()
    expect_links(S.main.ok("/api/shortcut"), SORVEL, True)


@check
def print_opens_a_kit_window():
    mark = len(calls())
    equal(S.main.ok("/api/print", {"data": {"members": []}, "parts": ["list"]}), {"ok": True}, "reply")
    c = wait_call(window_of(S.main.port, "/kit?auto=1&job="), mark)
    equal(c["args"][-1], "--window-size=1000,800", "window size")
    kit = c["args"][0][len("--app="):]
    equal(S.main.request("GET", kit[kit.index("/kit"):])[0], 404, "the kit page without session")
    equal(S.main.as_window(kit[kit.index("/kit"):])[0], 200, "status of the kit page")


@check
def pdf_is_printed_hidden_and_gets_its_hebrew_name():
    pdf = b"%PDF-1.4\n%" + b"x" * 1200 + b"\nstartxref\n9\n%%EOF\n"
    World.unix("C:\\standin\\print.pdf").write_bytes(pdf)
    mark = len(calls())
    path = S.docs + "\\קבלה מס׳ 7.pdf"
    reply = S.main.ok("/api/pdf", {"name": "קבלה מס׳ 7", "data": {"members": []},
                                   "parts": ["receipt"]}, timeout=150)
    equal(reply, {"path": path}, "reply")
    equal(World.unix(path).read_bytes(), pdf, "the PDF")
    equal([p.name for p in World.unix(S.docs).iterdir() if ".part" in p.name], [], "leftovers")
    c = wait_call(lambda c: any(a.startswith("--print-to-pdf=") for a in c.get("args", [])), mark)
    equal((c["exe"], c["show"]), (edge("ProgramFiles(x86)"), SW_HIDE), "Edge and its show state")
    # The headless Edge has no session: it prints the kit page from a file in the local folder.
    kit = c["args"][-1]
    pages = World.folders["LocalAppData"].replace("\\", "/") + f"/{APP_ID}/pages/"
    expect(re.fullmatch(r"file:///" + re.escape(pages).replace(" ", "%20") + r"[0-9a-f]+\.html", kit),
           f"kit address {kit!r}")
    equal(c["args"], [
        "--headless=new", "--disable-gpu", "--no-first-run", "--no-pdf-header-footer",
        "--user-data-dir=" + World.folders["LocalAppData"] + f"\\{APP_ID}\\print",
        "--run-all-compositor-stages-before-draw", "--virtual-time-budget=8000",
        "--print-to-pdf=" + path + ".part.pdf", kit], "headless arguments")
    equal(list(World.unix(World.folders["LocalAppData"] + f"\\{APP_ID}\\pages").iterdir()), [],
          "the kit page's file after the print")
    opened_hidden(path, mark)


@check
def pdf_that_edge_did_not_write_fails_with_the_message():
    World.unix("C:\\standin\\print.pdf").unlink()
    reply = S.main.api("/api/pdf", {"name": "קבלה מס׳ 8", "data": {}, "parts": ["receipt"]},
                       timeout=150)
    equal(reply, (400, {"error": PDF_FAILED, "code": "failed"}), "reply")
    equal([p.name for p in World.unix(S.docs).iterdir() if p.name.startswith("קבלה מס׳ 8")], [],
          "files left")


@check
def second_start_opens_a_window_on_the_first_and_ends():
    mark = len(calls())
    second = Sorvel("second", port=S.main.port)
    equal(second.ended(30), 0, "exit code of the second start")
    wait_call(window_of(S.main.port), mark)
    equal(S.main.ok("/api/ping"), {"ok": True}, "the first copy after it")


@check
def edge_without_program_files_x86_is_found_in_program_files():
    c = wait_call(window_of(S.nox86.port))
    equal(c["env"]["ProgramFiles(x86)"], None, "ProgramFiles(x86) as Edge saw it")
    equal(c["exe"], edge("ProgramFiles"), "Edge started")
    S.nox86.serving()
    equal(S.nox86.ok("/api/quit"), {"ok": True}, "quit")
    equal(S.nox86.ended(20), 0, "exit code")


@check
def edge_only_in_local_app_data_is_found_and_none_falls_back():
    place_edge("LocalAppData")
    job = {"data": {}, "parts": ["list"]}
    mark = len(calls())
    S.main.ok("/api/print", job)
    equal(wait_call(window_of(S.main.port, "/kit?"), mark)["exe"], edge("LocalAppData"), "Edge")

    place_edge()
    mark = len(calls())
    S.main.ok("/api/print", job)
    c = wait_call(started(RUNDLL32), mark)
    expect(re.fullmatch(rf"http://127\.0\.0\.1:{S.main.port}/kit\?auto=1&job=[0-9a-f]+",
                        c["args"][-1]), f"the default browser got {c['args']!r}")
    equal(S.main.api("/api/pdf", {"name": "x", "data": {}, "parts": ["list"]}),
          (400, {"error": PDF_NEEDS_EDGE, "code": "noBrowser"}), "PDF without Edge")
    place_edge("ProgramFiles(x86)", "ProgramFiles", "LocalAppData")


@check
def feeds_come_through_winhttp():
    news = S.main.ok("/api/news", timeout=60)
    equal({k: news.get(k) for k in ("latest", "newer", "notes")},
          {"latest": "1.2.0", "newer": True, "notes": "גרסה חדשה"}, "update record")
    equal([(a["id"], a.get("title")) for a in news["ads"]], [("a1", "שבת שלום")], "announcements")


def mail_certificates(d):
    """An authority of the test's own and two server certificates it signed: one for localhost,
    one for another name."""
    d.mkdir()

    def ssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test Mail CA",
        "-keyout", d / "ca.key", "-out", d / "ca.pem",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, san in (("good", "DNS:localhost,IP:127.0.0.1"), ("wrong", "DNS:elsewhere.test")):
        ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
            "-keyout", d / f"{name}.key", "-out", d / f"{name}.csr")
        (d / f"{name}.ext").write_text(f"subjectAltName={san}\nextendedKeyUsage=serverAuth\n")
        ssl("x509", "-req", "-in", d / f"{name}.csr", "-CA", d / "ca.pem", "-CAkey", d / "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", d / f"{name}.ext",
            "-out", d / f"{name}.pem")


def smtp_server(d, cert, box):
    """Debian's aiosmtpd with STARTTLS and a login (tests/mail/smtp_server.py); its port."""
    proc = subprocess.Popen(
        ["/usr/bin/python3", str(HERE.parent / "mail" / "smtp_server.py"), "--dir", str(box),
         "--cert", str(d / f"{cert}.pem"), "--key", str(d / f"{cert}.key"),
         "--user", "gabbai", "--password", "app-secret-77"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(World.logs / "smtp.log", "ab"))
    line = proc.stdout.readline().decode()
    expect(line.startswith("ready "), f"the SMTP server did not start: {line!r}")
    S.smtp = getattr(S, "smtp", []) + [proc]
    return int(line.split()[1])


def mail_job(job):
    end = time.monotonic() + 90
    while time.monotonic() < end:
        j = S.main.ok(f"/api/mail/job?id={job}")["job"]
        if j["state"] != "running":
            return j
        time.sleep(0.3)
    raise Failed("the mail job did not end")


@check
def a_test_message_goes_through_schannel_to_a_real_server():
    d = World.root / "mail"
    mail_certificates(d)
    World.unix("C:\\standin\\ca.pem").write_bytes((d / "ca.pem").read_bytes())
    good = smtp_server(d, "good", d / "box")
    wrong = smtp_server(d, "wrong", d / "box-wrong")
    try:
        account = {"server": "localhost", "port": good, "security": "starttls", "user": "gabbai",
                   "password": "app-secret-77", "fromName": "גבאי בית הכנסת",
                   "fromAddress": "gabbai@shul.test", "caFile": "C:\\standin\\ca.pem",
                   "pauseMs": 0}
        S.main.ok("/api/mail", account)
        stored = World.unix(World.folders["AppData"] + f"\\{APP_ID}\\mail.json").read_bytes()
        expect(b"app-secret-77" not in stored and b"YXBwLXNlY3JldC03Nw" not in stored,
               "the password is stored without the user's data protection")
        status, got = S.main.request("GET", "/api/mail", token=S.main.token)
        equal(status, 200, "status of GET /api/mail")
        expect(json.loads(got)["account"]["hasPassword"] and b"app-secret-77" not in got,
               f"the account as the page reads it: {got!r}")
        j = mail_job(S.main.ok("/api/mail/test", {})["job"])
        equal((j["state"], j["sent"]), ("done", 1), f"the test message ({j})")
        files = sorted((d / "box").glob("*.eml"))
        equal(len(files), 1, "messages stored")
        import email
        import email.policy
        m = email.message_from_bytes(files[0].read_bytes(), policy=email.policy.default)
        equal((str(m["Subject"]), m["From"].addresses[0].display_name, m["To"].addresses[0].addr_spec),
              ("הודעת בדיקה", "גבאי בית הכנסת", "gabbai@shul.test"), "the message as read back")
        for change, fault in (({"password": "wrong"}, "auth"), ({"port": wrong}, "certificate"),
                              ({"port": free_port()}, "reach")):
            S.main.ok("/api/mail", dict(account, **change))
            j = mail_job(S.main.ok("/api/mail/test", {})["job"])
            equal((j["state"], j.get("fault"), j["sent"]), ("stopped", fault, 0), f"{change}: {j}")
        equal(len(list((d / "box").glob("*.eml"))) + len(list((d / "box-wrong").glob("*.eml"))), 1,
              "messages stored after the faults")
    finally:
        for p in S.smtp:
            p.stdin.close()
            p.wait(10)


@check
def a_trickling_feed_is_cut_at_the_whole_exchange_limit():
    S.trickle_done.wait(90)
    expect(hasattr(S, "trickle_reply"), f"/api/news did not answer: {S.trickle_error!r}")
    seconds, reply = S.trickle_reply
    equal((reply.get("error"), reply.get("newer")), (True, False), "the record of a failed check")
    # Two feeds, each cut at 8 s: far less than the minute the site would keep sending.
    expect(7 <= seconds <= 25, f"/api/news took {seconds:.1f} s")


@check
def quit_ends_the_process_with_exit_code_0():
    equal(S.main.ok("/api/quit"), {"ok": True}, "reply")
    equal(S.main.ended(20), 0, "exit code")


@check
def idle_watcher_ends_a_copy_nobody_talks_to():
    code = S.idle.ended(max(5, 75 - (time.monotonic() - S.idle.began)))
    seconds = time.monotonic() - S.idle.began
    equal(code, 0, "exit code")
    expect(45 <= seconds <= 65, f"ended {seconds:.1f} s after start")


# ---- the run ----

def prepare(exe):
    World.logs.mkdir(parents=True)
    for d in ("home", "tmp"):
        (World.root / d).mkdir()
    World.env = wine_env(World.root)
    S.exe = exe
    standin = World.root / "standin.exe"
    build_standin(standin)
    build_standin(World.root / "link_reader.exe", "link_reader.cpp", ["-lole32", "-luuid"])
    registry_file(World.root / "setup.reg")
    expect(World.wine("reg", "import", str(World.root / "setup.reg"), log="setup") == 0,
           "the Wine prefix could not be made (see setup.log)")
    for win, src in [(STANDIN, standin), (SORVEL, exe), (EXPLORER, standin), (RUNDLL32, standin),
                     (LINK_READER, World.root / "link_reader.exe")]:
        World.unix(win).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(src, World.unix(win))
    World.unix(DOCUMENTS).mkdir(parents=True)
    # The stand-in run by itself tells where Wine keeps this user's folders.
    expect(World.wine(STANDIN, "--folders", log="setup") == 0, "the stand-in does not run")
    World.folders = calls()[0]["env"]
    place_edge("ProgramFiles(x86)", "ProgramFiles", "LocalAppData")

    # The slow ones run beside the rest: the idle copy is never spoken to.
    S.idle = Sorvel("idle", own_folder=True)
    feeds = serve(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feeds))
    trickle = serve(socketserver.ThreadingTCPServer(("127.0.0.1", 0), Trickle))
    S.trickle = Sorvel("trickle", env={"SORVEL_SITE": f"http://127.0.0.1:{trickle}"},
                       own_folder=True)
    S.main = Sorvel("main", env={"SORVEL_SITE": f"http://127.0.0.1:{feeds}"})
    S.nox86 = Sorvel("nox86", without_x86=True, own_folder=True)
    S.trickle_done, S.trickle_error = threading.Event(), None

    def ask_trickle():
        try:
            S.trickle.serving()
            began = time.monotonic()
            reply = S.trickle.ok("/api/news", timeout=80)
            S.trickle_reply = (time.monotonic() - began, reply)
            S.trickle.ok("/api/quit")
        except Exception as e:  # reported by its check
            S.trickle_error = e
        finally:
            S.trickle_done.set()

    threading.Thread(target=ask_trickle, daemon=True).start()
    # Every copy has looked for Edge before any check moves it.
    for copy in (S.idle, S.trickle, S.nox86):
        wait_call(window_of(copy.port), timeout=60)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tests/wine/run.py path/to/Sorvel.exe")
    exe = Path(sys.argv[1]).resolve()
    for tool in ("wine", "wineserver", CXX, OBJDUMP):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/deps test installs it)")
    began = time.monotonic()
    failures = 0
    World.root = Path(tempfile.mkdtemp(prefix="sorvel-wine-"))
    World.prefix, World.logs = World.root / "prefix", World.root / "logs"
    try:
        try:
            prepare(exe)
        except Exception:
            print("FAIL preparing the Wine run")
            traceback.print_exc()
            failures = 1
        else:
            for fn in CHECKS:
                try:
                    fn()
                    print(f"ok   {fn.__name__}")
                except Failed as e:
                    failures += 1
                    print(f"FAIL {fn.__name__}\n      {e}")
                except Exception:
                    failures += 1
                    print(f"FAIL {fn.__name__}")
                    traceback.print_exc()
        if failures:
            for log in sorted(World.logs.glob("*.log")):
                tail = log.read_text(errors="replace").splitlines()[-15:]
                if tail:
                    print(f"--- last lines of {log.name}\n" + "\n".join(tail))
    finally:
        subprocess.run(["wineserver", "-k"], env=World.env or wine_env(World.root),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(World.root, ignore_errors=True)
    print(f"wine: {'FAILED' if failures else 'passed'}, {len(CHECKS)} checks, "
          f"{time.monotonic() - began:.0f} s")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
