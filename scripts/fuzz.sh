#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz and runs each for SECONDS
# (default 60), starting from its seed corpus in fuzz/corpus/<harness>/ and with the words of
# fuzz/<harness>.dict where there is one. What a run learns goes to build-fuzz/corpus/<harness>/,
# so the committed seeds change only by hand; a fault stops the run and leaves its input in
# build-fuzz/artifacts/.
#   usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
harnesses=(command_parser_fuzz variant_convert_fuzz site_rules_fuzz http_response_fuzz charset_fuzz field_extraction_fuzz
  xlsx_workbook_fuzz deflate_blocks_fuzz)

bash scripts/deps.sh  # clang and its sanitizer and libFuzzer runtimes among them

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCERTLEDGER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$(nproc)" --target "${harnesses[@]}"

mkdir -p build-fuzz/artifacts
for harness in "${harnesses[@]}"; do
  corpus=build-fuzz/corpus/${harness%_fuzz}
  mkdir -p "$corpus"
  echo "fuzz: $harness for ${seconds} s"
  dict=fuzz/${harness%_fuzz}.dict
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$harness"-)
  [ -f "$dict" ] && options+=(-dict="$dict")
  build-fuzz/bin/$harness "${options[@]}" "$corpus" fuzz/corpus/"${harness%_fuzz}"
done
