#!/usr/bin/env bash
# End-to-end checks of how results reach their place: two runs writing the same destination at
# once never leave a page mixed from both, and a run killed while it writes with --atomic leaves
# the old result or the new one, never a part; a second Ctrl-C leaves no temporary file.
# Usage: cli_commit_test.sh VELLUMIX
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../tests/check_lib.sh"

# `count` lines of `letter`, about 100 bytes each.
lines() {  # letter count
    perl -e 'print(($ARGV[0] x 99) . "\n") for 1 .. $ARGV[1]' "$1" "$2"
}

# True when file $1 is missing or holds exactly one of the files $2, $3.
whole() {
    [ ! -e "$1" ] || cmp -s "$1" "$2" || cmp -s "$1" "$3"
}

# Two runs from two source folders into one destination folder, 20 times, one page at a time
# and four at once: every result and backup is the whole of one run's page.
for jobs in 1 4; do
    mixed=0
    for round in $(seq 1 20); do
        rm -rf "$work/a" "$work/b" "$work/dest"
        mkdir -p "$work/a" "$work/b" "$work/dest"
        for page in p q r; do
            lines a 3000 > "$work/a/$page.htm"
            lines b 3000 > "$work/b/$page.htm"
        done
        "$bin" -q -j "$jobs" --keep-spaces --keep-cr "$work/a/*.htm" "$work/dest" 2>/dev/null &
        first=$!
        "$bin" -q -j "$jobs" --keep-spaces --keep-cr "$work/b/*.htm" "$work/dest" 2>/dev/null &
        second=$!
        wait "$first" "$second"
        for page in p q r; do
            for file in "$page.htm" "$page.bak"; do
                whole "$work/dest/$file" "$work/a/$page.htm" "$work/b/$page.htm" || mixed=$((mixed + 1))
            done
        done
        ls -A "$work/dest" | grep -q '^\.vellumix-' && mixed=$((mixed + 1))
    done
    check "two runs at once with -j $jobs: no page mixed, no temporary file left" test "$mixed" -eq 0
done

# SIGKILL while a large page is written with --atomic: the destination holds the old result or
# the new one, whole.
rm -rf "$work/site"
mkdir -p "$work/site/out"
lines n 300000 > "$work/site/big.htm"
printf 'old result\n' > "$work/site/out/big.htm"
cp "$work/site/out/big.htm" "$work/old.htm"
broken=0
for delay in 0.02 0.05 0.1 0.2; do
    cp "$work/old.htm" "$work/site/out/big.htm"
    rm -f "$work/site/out/big.bak"
    (cd "$work/site" && exec "$bin" -q --atomic --keep-spaces --keep-cr '*.htm') &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    whole "$work/site/out/big.htm" "$work/old.htm" "$work/site/big.htm" || broken=$((broken + 1))
    test -e "$work/site/out/big.htm" || broken=$((broken + 1))
    rm -f "$work/site/out"/.vellumix-*
done
check "a run killed with --atomic leaves the old or the new result, whole" test "$broken" -eq 0

# Two Ctrl-C while pages run ahead: the process ends at once, its temporary files removed.
rm -rf "$work/site"
mkdir -p "$work/site"
for page in a b c d; do lines "$page" 300000 > "$work/site/$page.htm"; done
left=0
for delay in 0.02 0.05 0.1; do
    rm -rf "$work/site/out"
    (cd "$work/site" && exec "$bin" -q -j 4 --mkdir --keep-spaces '*.htm') &
    pid=$!
    sleep "$delay"
    kill -INT "$pid" 2>/dev/null
    sleep 0.005
    kill -INT "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ls -A "$work/site/out" 2>/dev/null | grep -q '^\.vellumix-' && left=$((left + 1))
done
check "a second Ctrl-C leaves no temporary file" test "$left" -eq 0

[ "$failures" -eq 0 ]
