#!/usr/bin/env bash
# Builds every fuzz/*_fuzz.cpp into build-fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, linked against the engine, the services and the expression evaluator.
# Usage: fuzz/build.sh        then, e.g.: build-fuzz/image_probe_fuzz -max_total_time=300 CORPUS
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=all -I"$root"
        -DVELLUMIX_VERSION=\"fuzz\")

mkdir -p "$out/obj"

shopt -s nullglob
sources=()
for file in "$root"/services/*.cpp "$root"/expr/*.cpp "$root"/engine/*.cpp; do
    case $file in *_test.cpp) continue ;; esac
    sources+=("$file")
done
targets=("$root"/fuzz/*_fuzz.cpp)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz/*_fuzz.cpp found" >&2
    exit 1
fi

# The library code once, instrumented for the fuzzer but without its main.
objects=()
for file in "${sources[@]}"; do
    rel=${file#"$root"/}
    objects+=("$out/obj/${rel//\//_}.o")
done
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c '
    file=$1; root=$2; out=$3; cxx=$4; shift 4
    rel=${file#"$root"/}
    exec "$cxx" "$@" -fsanitize=fuzzer-no-link,address,undefined -c "$file" -o "$out/obj/${rel//\//_}.o"
' _ {} "$root" "$out" "$cxx" "${common[@]}"

for target in "${targets[@]}"; do
    name=$(basename "$target" .cpp)
    echo "building $out/$name"
    "$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined "$target" "${objects[@]}" -o "$out/$name"
done
