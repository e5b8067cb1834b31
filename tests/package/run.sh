#!/usr/bin/env bash
# The Debian package end to end: built by scripts/package, checked by desktop-file-validate and
# lintian, installed into this machine with dpkg -i, the installed program started with a stand-in
# browser until it serves, its files (dpkg -L) compared with what the install rules name, and
# removed with dpkg -r, leaving nothing behind. Needs root, as dpkg does.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-deb}

fail() {
  echo "FAIL $*" >&2
  exit 1
}
pass() { echo "ok   $*"; }

[ "$(id -u)" -eq 0 ] || fail "the package test installs into the system and needs root"
deb=$(scripts/package "$build" | tail -1)
[ -f "$deb" ] || fail "scripts/package made no package"

tmp=$(mktemp -d)
host_pid=""
installed_here=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$installed_here" ] && dpkg -r sorvel >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# ---- what the package holds ----
dpkg-deb -x "$deb" "$tmp/deb"
desktop-file-validate "$tmp/deb/usr/share/applications/sorvel.desktop" ||
  fail "desktop-file-validate rejects the entry"
grep -qx 'Exec=/usr/bin/sorvel' "$tmp/deb/usr/share/applications/sorvel.desktop" ||
  fail "the entry does not start /usr/bin/sorvel"
pass "desktop entry valid, Exec=/usr/bin/sorvel"
# Errors fail the run; the warnings and notes are printed for whoever reads the log.
lint=0
lintian --fail-on error --display-info "$deb" >"$tmp/lintian.log" 2>&1 || lint=$?
grep -v 'root privileges' "$tmp/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian found errors"
pass "lintian without errors"
dpkg-deb -f "$deb" Recommends | grep -q chromium || fail "no Chromium-family browser recommended"
for lib in libc6 libcurl4 zlib1g libstdc++6; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "no dependency on $lib"
done
pass "relations: $(dpkg-deb -f "$deb" Depends); recommends $(dpkg-deb -f "$deb" Recommends)"

# What the install rules name, under /usr: the same rules installed into a staging folder.
DESTDIR="$tmp/stage" cmake --install "$build" >/dev/null
sed "s|^$tmp/stage||" "$build/install_manifest.txt" | sort >"$tmp/rules"
for want in /usr/bin/sorvel /usr/share/applications/sorvel.desktop \
  /usr/share/icons/hicolor/scalable/apps/sorvel.svg /usr/share/doc/sorvel/copyright; do
  grep -qx "$want" "$tmp/rules" || fail "the install rules lack $want"
done
for size in 16 24 32 48 64 256; do
  f=/usr/share/icons/hicolor/${size}x${size}/apps/sorvel.png
  grep -qx "$f" "$tmp/rules" || fail "the install rules lack $f"
  file "$tmp/stage$f" | grep -q "$size x $size" || fail "$f is not $size pixels square"
done

# ---- into the machine and out again; one run at a time, and never over a real installation ----
exec 9>/tmp/sorvel-package-test.lock
flock 9
if dpkg-query -W -f '${db:Status-Status}' sorvel 2>/dev/null | grep -q '^installed$'; then
  fail "a sorvel package is installed already; this test will not remove it"
fi
# The folders the package brings that the machine does not have yet must go with it.
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6 }' |
  while read -r dir; do [ -e "$dir" ] || echo "$dir"; done >"$tmp/newdirs"

# dpkg waits for no lock: while apt or another dpkg holds it, try again for a while.
for try in $(seq 1 150); do
  if dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then break; fi
  grep -q 'lock' "$tmp/dpkg.log" || { cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
  [ "$try" -lt 150 ] || fail "the dpkg lock stayed taken"
  sleep 2
done
installed_here=1
pass "dpkg -i $deb"

dpkg -L sorvel | sort >"$tmp/listed"
while read -r p; do [ -d "$p" ] || echo "$p"; done <"$tmp/listed" >"$tmp/listedFiles"
diff -u "$tmp/rules" "$tmp/listedFiles" || fail "dpkg -L differs from the install rules"
pass "dpkg -L lists the $(wc -l <"$tmp/rules") files of the install rules"

# The installed program serves, and opens its window in the browser it is given.
mkdir -p "$tmp/home" "$tmp/bin"
# gio, which marks the desktop's entry trusted, is not asked to reach a desktop here.
printf '#!/bin/sh\n' >"$tmp/bin/gio" && chmod +x "$tmp/bin/gio"
cat >"$tmp/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$tmp/browser.args.tmp" && mv "$tmp/browser.args.tmp" "$tmp/browser.args"
EOF
chmod +x "$tmp/browser"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
env -i PATH="$tmp/bin:/usr/bin:/bin" HOME="$tmp/home" SORVEL_PORT="$port" SORVEL_BROWSER="$tmp/browser" \
  SORVEL_SITE=http://127.0.0.1:9 sorvel >"$tmp/host.log" 2>&1 &
host_pid=$!
# Serving once "/alive" answers; the token is in the note the host writes for a second start.
running="$tmp/home/.local/share/TavrelSorvel/running.json"
token=""
for _ in $(seq 1 200); do
  if [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://127.0.0.1:$port/alive" || true)" = 204 ] &&
     [ -f "$running" ]; then
    token=$(python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(r["token"] if r.get("addr") == sys.argv[2] else "")' \
      "$running" "127.0.0.1:$port" 2>/dev/null || true)
    [ -n "$token" ] && break
  fi
  kill -0 "$host_pid" 2>/dev/null || { cat "$tmp/host.log"; fail "the installed program ended"; }
  sleep 0.1
done
[ -n "$token" ] || fail "the installed program did not serve on port $port"
for _ in $(seq 1 100); do [ -f "$tmp/browser.args" ] && break; sleep 0.1; done
grep -qxE -- "--app=http://127\.0\.0\.1:$port/\?launch=[0-9a-f]+" "$tmp/browser.args" 2>/dev/null ||
  fail "the stand-in browser was not started with the main page"
# Its shortcut is the installed entry: the program by its full path, the icon from the theme.
curl -s -X POST -H "X-Token: $token" -d '{}' "http://127.0.0.1:$port/api/shortcut" >"$tmp/shortcut.json"
for entry in "$tmp/home/Desktop/sorvel.desktop" "$tmp/home/.local/share/applications/sorvel.desktop"; do
  grep -qx 'Exec=/usr/bin/sorvel' "$entry" && grep -qx 'Icon=sorvel' "$entry" ||
    fail "the shortcut $entry is not the installed entry: $(cat "$tmp/shortcut.json")"
done
[ ! -e "$tmp/home/.local/share/icons" ] || fail "the installed program wrote an icon of its own"
pass "the installed program's shortcuts start /usr/bin/sorvel with the theme's icon"
[ "$(curl -s -X POST -H "X-Token: $token" "http://127.0.0.1:$port/api/quit")" = '{"ok":true}' ] ||
  fail "/api/quit did not answer"
wait "$host_pid" || fail "the installed program ended with $?"
host_pid=""
pass "/usr/bin/sorvel served on port $port, opened its window and quit"

for try in $(seq 1 150); do
  if dpkg -r sorvel >"$tmp/dpkg.log" 2>&1; then break; fi
  grep -q 'lock' "$tmp/dpkg.log" || { cat "$tmp/dpkg.log"; fail "dpkg -r failed"; }
  [ "$try" -lt 150 ] || fail "the dpkg lock stayed taken"
  sleep 2
done
installed_here=""
status=$(dpkg-query -W -f '${db:Status-Status}' sorvel 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg -r the package is $status"
left=$(cat "$tmp/listedFiles" "$tmp/newdirs" | while read -r p; do [ ! -e "$p" ] || echo "$p"; done)
[ -z "$left" ] || fail "dpkg -r left behind: $left"
pass "dpkg -r removed all $(wc -l <"$tmp/listedFiles") files and $(wc -l <"$tmp/newdirs") new folders"
echo "package: passed"
