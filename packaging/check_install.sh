#!/usr/bin/env bash
# Installs a build into a staging folder (DESTDIR) and checks what lands where: the programs in
# bin/, each with its manual page, the window toolkit's module and its browser engine's module side
# by side in the package's library folder (MODULE and ENGINE_MODULE, relative to PREFIX), the
# installed config.ini without the demo sites' rules and the template in share/certledger/, the
# documents with Debian's copyright and changelog.gz in share/doc/certledger/, a desktop entry that
# desktop-file-validate accepts and the icon; then asks the staged certledger where it would find
# its files, which must be the installed defaults, and where it looks for the module, which must be
# where the package puts it.
# Usage: check_install.sh BUILD_DIR PREFIX MODULE ENGINE_MODULE
set -euo pipefail
build=$1
prefix=$2
module=$3
engine_module=$4

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=$stage$prefix

programs=(certledger-probe autox certledger-demo-site)
[ -e "$build/bin/certledger" ] && programs+=(certledger)
docs=share/doc/certledger
expected=(
  share/certledger/config.ini share/certledger/s1.xlsx share/certledger/demo-site/127.0.0.1
  share/applications/certledger.desktop share/icons/hicolor/scalable/apps/certledger.svg
  $docs/copyright $docs/changelog.gz $docs/README.md $docs/settings.md $docs/shared-ledger.md $docs/journal.md
  $docs/examples/config-with-demo-sites.ini
)
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
[ -e "$build/bin/certledger" ] && expected+=("$module" "$engine_module")
for path in "${expected[@]}"; do
  [ -e "$root/$path" ] || fail "$path is missing from the installation"
done
for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
  zcat "$root/share/man/man1/$program.1.gz" | grep -q "^\.SH NAME" || fail "the manual page of $program has no NAME"
done
cmp -s "$root/$docs/copyright" "$(dirname "$0")/copyright" || fail "$docs/copyright is not the package's copyright file"
zcat "$root/$docs/changelog.gz" | head -n 1 | grep -q "^certledger (" || fail "$docs/changelog.gz is no Debian changelog"

config=$root/share/certledger/config.ini
grep -q '^; writeorder' "$config" || fail "the installed config.ini lost its explanations"
if grep -q '^\[' "$config"; then
  fail "the installed config.ini holds site rules: $(grep '^\[' "$config" | tr '\n' ' ')"
fi

desktop-file-validate "$root/share/applications/certledger.desktop" || fail "the desktop entry is not valid"
python3 -c 'import sys, xml.etree.ElementTree as T; T.parse(sys.argv[1])' \
  "$root/share/icons/hicolor/scalable/apps/certledger.svg" || fail "the icon is not well-formed SVG"

if [ -e "$root/bin/certledger" ]; then
  mkdir -p "$stage/home" "$stage/xdg"
  # The installed defaults exist only in the staging folder, so --where finds problems and exits 1.
  where=$(HOME=$stage/home XDG_CONFIG_HOME=$stage/xdg "$root/bin/certledger" --where 2>/dev/null || true)
  if [ ! -e /etc/certledger/certledger.conf ]; then
    echo "$where" | grep -qxF "config: $prefix/share/certledger/config.ini (installed default)" ||
      fail "an installed certledger does not use the installed config.ini: $where"
    echo "$where" | grep -qxF "ledger: $stage/home/Documents/计量器具检定校准台账.xlsx (installed default)" ||
      fail "an installed certledger does not keep the ledger in the documents folder: $where"
  fi
  ldd "$root/bin/certledger" >"$stage/libraries"
  if grep -q libQt6 "$stage/libraries"; then fail "bin/certledger links Qt instead of loading its module"; fi
  for shared in "$module" "$engine_module"; do
    file -L "$root/$shared" | grep -q 'ELF.*shared object' || fail "$shared is not a shared object"
  done
  # Without a display the window's run loads the module first: it names the file it looked for,
  # unless the module is already installed there on this machine and the display is what is missing.
  if [ ! -e "$prefix/$module" ]; then
    set +e
    problem=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=$stage/home XDG_CONFIG_HOME=$stage/xdg \
      "$root/bin/certledger" 2>&1 >/dev/null)
    set -e
    echo "$problem" | grep -qF "cannot load the window toolkit $prefix/$module:" ||
      fail "an installed certledger does not look for its module in $prefix/$module: $problem"
  fi
fi
echo "check_install: the installation under $prefix is complete"
