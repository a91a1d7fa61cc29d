#!/usr/bin/env bash
# Installs the package on a clean Debian 12 system, as an administrator would, and checks it there:
# a minimal bookworm made by debootstrap (kept in ROOT and reused; made when missing), the .deb
# installed with apt-get (which must find every dependency from the package's own list), then
#   - the window toolkit's module and its browser engine's module are in the package's library
#     folder, and certledger links no Qt;
#   - certledger --where names the installed defaults, and the documents and manual pages are there;
#   - /etc/certledger/certledger.conf names the demo sites' rules and a ledger in a shared folder,
#     and certledger --register appends the demo site's certificates to that ledger (read back with
#     openpyxl on this machine);
#   - the README's demo section: the probe and --register with the demo rules of the examples;
#   - the desktop entry's command opens the window on a virtual display (xvfb-run), where the
#     window's title must show up.
# It needs root, the network to reach a Debian archive, and a few minutes; CI does not run it. The
# archive is the one this machine's apt sources name for bookworm (deb822 .sources or one-line
# .list files), so that the clean system fetches from where this one does.
# Usage: packaging/check_clean_install.sh DEB [ROOT]   (ROOT defaults to /srv/certledger-bookworm)
set -euo pipefail

deb=$(realpath "${1:?usage: $0 DEB [ROOT]}")
root=${2:-/srv/certledger-bookworm}
port=8047
fail() {
  echo "check_clean_install: $*" >&2
  exit 1
}
step() { echo "check_clean_install: $*"; }
# chroot and env replace themselves with the program, so a program started in the background has
# the PID that $! gives.
exec_inside() { exec chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
inside() { (exec_inside "$@"); }

# The URI of the first enabled "deb" source of this machine for the suite bookworm itself (not
# bookworm-updates or bookworm-security), from deb822 stanzas and one-line entries alike.
bookworm_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case $f in
    *.sources)
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ / bookworm / && enabled != "no" && uris != "") {
            split(uris, u, " "); print u[1]
          }
          types = ""; uris = ""; suites = ""; enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        {
          key = tolower($1); sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
          if (key == "types") types = value; else if (key == "uris") uris = value
          else if (key == "suites") suites = value; else if (key == "enabled") enabled = tolower(value)
        }
        END { flush() }
      ' "$f"
      ;;
    *)
      awk '/^[ \t]*deb[ \t]/ {
        sub(/^[ \t]*deb[ \t]+/, ""); sub(/^\[[^]]*\][ \t]*/, "")
        if ($2 == "bookworm") print $1
      }' "$f"
      ;;
    esac
  done | sed -n 1p
}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null
  mirror=$(bookworm_mirror)
  [ -n "$mirror" ] || fail "no source for bookworm in /etc/apt/sources.list or /etc/apt/sources.list.d/"
  step "making a minimal Debian 12 in $root from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
fi

mounted=()
cleanup() {
  [ -n "${site:-}" ] && { kill "$site" 2>/dev/null; wait "$site" 2>/dev/null; } || true
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[$i]}" 2>/dev/null || umount -R -l "${mounted[$i]}" || true; done
}
trap cleanup EXIT
mountpoint -q "$root/proc" || { mount -t proc proc "$root/proc" && mounted+=("$root/proc"); }
mountpoint -q "$root/dev" || { mount --rbind /dev "$root/dev" && mounted+=("$root/dev"); }
cp /etc/resolv.conf "$root/etc/resolv.conf"

step "installing $(basename "$deb") with apt-get"
inside dpkg -s certledger >/dev/null 2>&1 && inside apt-get purge -y certledger >/dev/null
rm -rf "$root/etc/certledger" "$root/srv/ledgers" "$root/root/Documents" "$root/root/.config/certledger"
cp "$deb" "$root/tmp/certledger.deb"
inside apt-get update >/dev/null
inside apt-get install -y /tmp/certledger.deb >"$root/tmp/apt.log" 2>&1 || { cat "$root/tmp/apt.log" >&2; fail "apt-get install failed"; }

step "the window toolkit's modules"
module=$(inside dpkg -L certledger | grep '/usr/lib/.*/certledger/certledger-qt\.so$' || true)
[ -n "$module" ] || fail "the package holds no certledger-qt.so in /usr/lib/<multiarch>/certledger/"
[ -n "$(inside dpkg -L certledger | grep -Fx "$(dirname "$module")/certledger-qt-browser.so" || true)" ] ||
  fail "the package holds no certledger-qt-browser.so beside $module"
if inside ldd /usr/bin/certledger | grep -q libQt6; then fail "/usr/bin/certledger links Qt"; fi
step "module: $module"

step "certledger --where, nothing configured"
where=$(inside certledger --where)
echo "$where"
echo "$where" | grep -qxF "config: /usr/share/certledger/config.ini (installed default)" || fail "not the installed config.ini"
echo "$where" | grep -qxF "template: /usr/share/certledger/s1.xlsx (installed default)" || fail "not the installed template"
echo "$where" | grep -qxF "ledger: /root/Documents/计量器具检定校准台账.xlsx (installed default)" ||
  fail "the ledger is not in the documents folder"

step "the documents and the manual pages"
for doc in copyright changelog.gz README.md settings.md shared-ledger.md journal.md examples/config-with-demo-sites.ini; do
  [ -s "$root/usr/share/doc/certledger/$doc" ] || fail "/usr/share/doc/certledger/$doc is missing"
done
for program in certledger certledger-probe autox certledger-demo-site; do
  [ -s "$root/usr/share/man/man1/$program.1.gz" ] || fail "$program has no manual page"
done

step "a shared ledger named in /etc/certledger/certledger.conf"
mkdir -p "$root/etc/certledger" "$root/srv/ledgers"
cp "$root/usr/share/doc/certledger/examples/config-with-demo-sites.ini" "$root/etc/certledger/config.ini"
cat >"$root/etc/certledger/certledger.conf" <<'CONF'
# the department's shared ledger
config = /etc/certledger/config.ini
ledger = /srv/ledgers/台账.xlsx
CONF
where=$(inside certledger --where)
echo "$where"
echo "$where" | grep -qxF "ledger: /srv/ledgers/台账.xlsx (settings file /etc/certledger/certledger.conf)" || fail "the settings file is not read"

exec_inside certledger-demo-site --port "$port" >"$root/tmp/site.log" 2>&1 &
site=$!
for _ in $(seq 50); do
  grep -q 'listening on port' "$root/tmp/site.log" && break
  sleep 0.1
done
mapfile -t links < <(grep -o "http://127\.0\.0\.[0-9]*:$port/[^ ]*" "$root/tmp/site.log")
[ "${#links[@]}" -gt 0 ] || { cat "$root/tmp/site.log" >&2; fail "the demo site did not start"; }

step "the README's demo section"
demo=/usr/share/doc/certledger/examples/config-with-demo-sites.ini
probed=$(inside certledger-probe --config "$demo" "http://127.0.0.2:$port/zs/query.aspx?zsbh=JJL26-00871") ||
  fail "certledger-probe with the demo rules failed: $probed"
echo "$probed" | grep -q "JJL26-00871" || fail "the probe found no certificate number: $probed"
rm -f "$root/tmp/demo-ledger.xlsx" "$root/tmp/demo-journal.jsonl"
demo_line=$(inside certledger --config "$demo" --ledger /tmp/demo-ledger.xlsx --journal /tmp/demo-journal.jsonl \
  --register "http://127.0.0.1:$port/cert/verify?no=JD2026-0413") || fail "the demo registration failed: $demo_line"
echo "$demo_line" | grep -q "添加了记录" || fail "the demo registration added nothing: $demo_line"
step "demo: $demo_line"

step "certledger --register with ${#links[@]} demo links"
start=$(date +%s%N)
inside certledger --register "${links[@]}" || fail "certledger --register failed (exit $?)"
echo "check_clean_install: registering ${#links[@]} links took $((($(date +%s%N) - start) / 1000000)) ms"
rows=$(/usr/bin/python3 -c '
import sys
from openpyxl import load_workbook
sheet = load_workbook(sys.argv[1]).worksheets[0]
print(sum(1 for row in range(5, sheet.max_row + 1) if sheet.cell(row, 1).value is not None))
' "$root/srv/ledgers/台账.xlsx")
[ "$rows" -eq "${#links[@]}" ] || fail "the shared ledger holds $rows rows, not ${#links[@]}"

step "the desktop entry's command on a virtual display"
inside apt-get install -y xvfb xauth x11-utils >/dev/null
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/certledger.desktop")
windows=$(inside xvfb-run -a sh -c "$command & sleep 5; xwininfo -root -tree; kill \$!")
title=$(echo "$windows" | grep -m1 '"计量检定登记"' || true)
[ -n "$title" ] || fail "no certledger window appeared from \"$command\""
step "window: $(echo "$title" | sed 's/^ *//')"
step "the package installs and works on a clean Debian 12"
