#!/usr/bin/env bash
# End-to-end checks of the build-tool side of vellumix that need file times or a running
# process: -u skipping and rebuilding, and --watch rebuilding pages as their files change.
# Usage: cli_build_test.sh VELLUMIX
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: the checks change folder
export LC_ALL=C
work=$(mktemp -d)
watcher=
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/../tests/check_lib.sh"

# Two pages, one including head.inc, one part.inc; every file dated in the past, so that what a
# run writes is newer whatever the file system's clock resolution.
fresh() {
    rm -rf "$work/site"
    mkdir -p "$work/site"
    printf 'A<#include src=head.inc><#ifdef tag=x>+x<#endif>' > "$work/site/a.htm"
    printf 'B<#include src=part.inc>' > "$work/site/b.htm"
    printf 'head' > "$work/site/head.inc"
    printf 'part' > "$work/site/part.inc"
    touch -d '2020-01-01 00:00' "$work/site"/*
}

run() {  # arguments...: runs in the site, log in $work/log
    (cd "$work/site" && "$bin" "$@" > "$work/log" 2> "$work/err")
}

pages_ending() {  # LINE: the pages of the last run whose log ends in LINE, in order, on one line
    awk -v end="$1" '/^Source file: / { page = substr($0, 14) } $0 == end { printf "%s ", page }' \
        "$work/log"
}
rebuilt() { pages_ending 'Preprocessing successfull'; }
skipped() { pages_ending 'Up to date'; }

fresh
run --mkdir -u --deps site.d '*.htm'
check "-u without a previous record builds every page" test "$(rebuilt)" = "a.htm b.htm "
run -u --deps site.d '*.htm'
check "-u skips up-to-date pages" test "$(skipped)" = "a.htm b.htm "
check "a skipped page is not backed up" test ! -e "$work/site/out/a.bak"
check "a skipped page keeps its rule" grep -q '^out/a.htm: a.htm' "$work/site/site.d"
sed -n '1,3p' "$work/log" > "$work/first"
printf 'Preprocessing\nSource file: a.htm\nDestination file: out/a.htm\n' > "$work/expected"
check "a skipped page logs its paths" cmp -s "$work/first" "$work/expected"
touch "$work/site/head.inc"
run -u --deps site.d '*.htm'
check "touching an include rebuilds the pages that read it" test "$(rebuilt)" = "a.htm "
check "... and skips the others" test "$(skipped)" = "b.htm "
run -u --deps site.d -D x '*.htm'
check "another -D rebuilds every page" test "$(rebuilt)" = "a.htm b.htm "
check "... with the new value" test "$(cat "$work/site/out/a.htm")" = "Ahead+x"
run -u --deps site.d -D x '*.htm'
check "the same -D again skips every page" test "$(skipped)" = "a.htm b.htm "
run -u --deps site.d --keep-cr -D x '*.htm'
check "another filter rebuilds every page" test "$(rebuilt)" = "a.htm b.htm "
rm "$work/site/out/b.htm"
run -u --deps site.d --keep-cr -D x '*.htm'
check "a missing result is rebuilt" test "$(rebuilt)" = "b.htm "
printf 'B<#include src=none.inc>' > "$work/site/b.htm"
run -u --deps site.d --keep-cr -D x '*.htm'
check "a failing page has no rule" sh -c "! grep -q '^out/b.htm:' '$work/site/site.d'"
printf 'B' > "$work/site/b.htm"
touch -d '2020-01-01 00:00' "$work/site/b.htm"
run -u --deps site.d --keep-cr -D x '*.htm'
check "a page that failed is rebuilt, however old" test "$(rebuilt)" = "b.htm "

# --watch: rebuild after an include changes, report an error and go on, stop on SIGINT with 0.
wait_for() {  # FILE TEXT: polls until FILE holds TEXT; false after about ten seconds
    local tries=0
    while [ "$tries" -lt 200 ]; do
        [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] && return 0
        sleep 0.05
        tries=$((tries + 1))
    done
    return 1
}
wait_for_line() {  # FILE LINE: polls until FILE has LINE
    local tries=0
    while [ "$tries" -lt 200 ]; do
        grep -qxF -- "$2" "$1" 2> /dev/null && return 0
        sleep 0.05
        tries=$((tries + 1))
    done
    return 1
}
fresh
(cd "$work/site" && exec "$bin" --mkdir --watch --deps site.d '*.htm' > "$work/log" 2> "$work/err") &
watcher=$!
check "--watch builds every page first" wait_for "$work/site/out/b.htm" "Bpart"
printf 'new part' > "$work/site/part.inc"
check "--watch rebuilds the page whose include changed" wait_for "$work/site/out/b.htm" "Bnew part"
check "... and records its rule" grep -q '^out/b.htm: b.htm' "$work/site/site.d"
printf 'C<#undef tag=none>' > "$work/site/c.htm"
check "--watch reports an error in a new page" wait_for_line "$work/err" \
    'c.htm:1:19: error: Macros "none" not found'
printf 'C fixed' > "$work/site/c.htm"
check "... and goes on watching" wait_for "$work/site/out/c.htm" "C fixed"
check "the pages not touched are not rebuilt" test "$(grep -c 'Source file: a.htm' "$work/log")" -eq 1
kill -INT "$watcher"
wait "$watcher"
status=$?
watcher=
check "Ctrl-C ends --watch with 0" test "$status" -eq 0

fresh
(cd "$work/site" && exec "$bin" --watch -o one.htm b.htm > "$work/log" 2> "$work/err") &
watcher=$!
check "--watch -o builds the page first" wait_for "$work/site/one.htm" "Bpart"
printf 'one part' > "$work/site/part.inc"
check "--watch -o rebuilds it when its include changes" wait_for "$work/site/one.htm" "Bone part"
kill -INT "$watcher"
wait "$watcher"
status=$?
watcher=
check "Ctrl-C ends --watch -o with 0" test "$status" -eq 0

echo "$failures failed"
[ "$failures" -eq 0 ]
