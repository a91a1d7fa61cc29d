#!/usr/bin/env bash
# The toolkit module and the programs that load it share one copy of the platform libraries below
# the toolkit, so there is one window registry, one COM class registry and one last-error state:
#   - the module defines none of those libraries' symbols (it carries no copy of them);
#   - every one of their symbols that the module uses is exported by each program (the program
#     holds the whole library, not only what it calls itself);
#   - no program links Qt.
# The browser engine is the engine module's alone, so that a window maps before it loads:
#   - the toolkit module needs neither the engine nor the Quick and Qml libraries behind it;
#   - the engine module needs the engine, and uses and carries nothing of the platform libraries.
# Usage: check_module_symbols.sh MODULE ENGINE_MODULE "ARCHIVE..." PROGRAM...
set -euo pipefail
module=$1
engine_module=$2
read -ra archives <<<"$3"
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check_module_symbols: $*" >&2
  exit 1
}

# Strong definitions only: inline functions and templates are emitted weakly wherever they are used.
strong() { awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u; }

nm --defined-only -g "${archives[@]}" 2>/dev/null | strong >"$work/platform"
[ -s "$work/platform" ] || fail "no symbols in ${archives[*]}"
nm -D --defined-only "$module" | strong >"$work/module-defined"
comm -12 "$work/platform" "$work/module-defined" >"$work/copied"
if [ -s "$work/copied" ]; then fail "$module carries its own copy of: $(head -5 "$work/copied" | tr '\n' ' ')"; fi

nm -D --undefined-only "$module" | awk '{ print $NF }' | sort -u >"$work/module-undefined"
comm -12 "$work/platform" "$work/module-undefined" >"$work/used"
[ -s "$work/used" ] || fail "$module uses nothing of ${archives[*]}: the check would prove nothing"
for program in "$@"; do
  nm -D --defined-only "$program" | strong >"$work/exported"
  comm -23 "$work/used" "$work/exported" >"$work/missing"
  if [ -s "$work/missing" ]; then
    fail "$program does not export what the module needs: $(head -5 "$work/missing" | tr '\n' ' ')"
  fi
  ldd "$program" >"$work/libraries"
  if grep -q 'libQt6' "$work/libraries"; then fail "$program links Qt: $(grep libQt6 "$work/libraries" | head -3)"; fi
done

needed() { readelf -d "$1" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $NF); print $NF }'; }
needed "$module" >"$work/module-needed"
grep -q '^libQt6Widgets' "$work/module-needed" || fail "$module needs no Qt Widgets: the check reads the wrong file"
if grep -E '^libQt6(WebEngine|Quick|Qml)' "$work/module-needed" >"$work/engine-needed"; then
  fail "$module needs the browser engine's libraries: $(tr '\n' ' ' <"$work/engine-needed")"
fi
needed "$engine_module" | grep -q '^libQt6WebEngineCore' || fail "$engine_module does not need the browser engine"
nm -D --defined-only "$engine_module" | strong >"$work/engine-defined"
nm -D --undefined-only "$engine_module" | awk '{ print $NF }' | sort -u >"$work/engine-undefined"
comm -12 "$work/platform" "$work/engine-defined" >"$work/copied"
comm -12 "$work/platform" "$work/engine-undefined" >>"$work/copied"
if [ -s "$work/copied" ]; then fail "$engine_module reaches into the platform libraries: $(head -5 "$work/copied" | tr '\n' ' ')"; fi
echo "check_module_symbols: $(wc -l <"$work/used") platform symbols, each once in the process; the engine in $engine_module alone"
