#!/usr/bin/env bash
# End-to-end checks of the vellumix tool that the golden cases cannot express: a full or closed
# stdout, Ctrl-C while a page is being read, and the example site that `make run` processes.
# Usage: cli_streams_test.sh VELLUMIX SOURCE_DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: the checks change folder
source_dir=${2:-}
bin_real=$(readlink -f "$bin")
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../tests/check_lib.sh"

fresh() {  # a new work folder with two pages
    rm -rf "$work/site"
    mkdir -p "$work/site"
    printf '<p>A</p>' > "$work/site/a.htm"
    printf '<p>B</p>' > "$work/site/b.htm"
}

# A full disk behind stdout: the pages are still processed, the failure is reported.
fresh
(cd "$work/site" && "$bin" --mkdir '*.htm' > /dev/full 2> "$work/err")
status=$?
check "full stdout exits 1" test "$status" -eq 1
check "full stdout is reported" grep -qx 'vellumix: error writing standard output: No space left on device' "$work/err"
check "full stdout still processes the pages" test -f "$work/site/out/b.htm"
"$bin" --help > /dev/full 2> "$work/err"
check "help on a full stdout exits 1" test $? -eq 1
check "help on a full stdout is reported" grep -qx 'vellumix: error writing standard output: No space left on device' "$work/err"
"$bin" --version > /dev/full 2> /dev/null
check "version on a full stdout exits 1" test $? -eq 1

# A pipe whose reader has gone: a write error (EPIPE), not a death by SIGPIPE.
fresh
(cd "$work/site" && perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV or die' \
    "$bin" --mkdir '*.htm' 2> "$work/err")
status=$?
check "closed pipe exits 1 (not killed by SIGPIPE)" test "$status" -eq 1
check "closed pipe is reported" grep -qx 'vellumix: error writing standard output: Broken pipe' "$work/err"

# Quiet: nothing is written to stdout, so a full stdout does not matter.
fresh
(cd "$work/site" && "$bin" -q --mkdir '*.htm' > /dev/full 2> "$work/err")
check "quiet run ignores a full stdout" test $? -eq 0

# Closed standard streams: the files the batch opens must not take their descriptors, or the log
# or an error would be written into a result.
fresh
printf '<p>A</p><#endif>' > "$work/site/a.htm"
(cd "$work/site" && "$bin" --mkdir 'a.htm' > /dev/null <&- 2>&-)
check "closed stdin and stderr: exit 1 on the page's error" test $? -eq 1
check "closed stdin and stderr: the error stays out of the result" \
    test "$(cat "$work/site/out/a.htm")" = '<p>A</p>'
fresh
(cd "$work/site" && "$bin" --mkdir '*.htm' <&- >&- 2> "$work/err")
check "closed stdin and stdout: exit 1" test $? -eq 1
check "closed stdin and stdout: the log stays out of the results" \
    test "$(cat "$work/site/out/a.htm")$(cat "$work/site/out/b.htm")" = '<p>A</p><p>B</p>'
check "closed stdout is reported" \
    grep -qx 'vellumix: error writing standard output: Bad file descriptor' "$work/err"

# Starts the tool over a page that includes a FIFO, and waits until the tool reads from it: the
# first page is then in progress for as long as the test keeps the FIFO open.
start_blocked() {
    fresh
    rm -f "$work/site/a.htm"
    mkfifo "$work/site/pipe.txt"
    printf '<p><#include src=pipe.txt></p>' > "$work/site/a.htm"
    exec 3<> "$work/site/pipe.txt"  # a writer that never blocks and keeps the reader waiting
    (cd "$work/site" && exec "$bin" --mkdir '*.htm' > "$work/out" 2> "$work/err" 3>&-) &
    pid=$!
    local tries=0
    # Until the exec the child is a shell that still holds the test's own end of the FIFO.
    until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin_real" ] &&
          ls -l "/proc/$pid/fd" 2>/dev/null | grep -q 'pipe.txt'; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "FAIL the tool never opened the FIFO"
            exit 1
        fi
        sleep 0.05
    done
}

# One Ctrl-C: the current page finishes, the next is not started, exit 1.
start_blocked
kill -INT "$pid"
printf 'from the pipe' >&3
exec 3>&-
wait "$pid"
status=$?
check "interrupt exits 1" test "$status" -eq 1
check "interrupted batch finishes the current page" grep -qx '<p>from the pipe</p>' "$work/site/out/a.htm"
check "interrupted batch skips the next page" test ! -e "$work/site/out/b.htm"
check "interrupt is reported" grep -qx 'vellumix: interrupted; the remaining files were not processed' "$work/err"
check "interrupted log ends after the first page" test "$(tail -n 1 "$work/out")" = "Preprocessing successfull"

# A second Ctrl-C stops at once: the signals are repeated until the tool is gone, since two sent
# back to back may reach it as one.
start_blocked
for _ in $(seq 1 200); do
    kill -INT "$pid" 2>/dev/null || break
    sleep 0.05
done
wait "$pid"
status=$?
exec 3>&-
check "second interrupt ends the tool by SIGINT" test "$status" -eq 130
check "second interrupt leaves the next page alone" test ! -e "$work/site/out/b.htm"

# The example site goes through without an error, twice (the second run makes the backups).
if [ -n "$source_dir" ]; then
    mkdir -p "$work/example/examples"
    cp -R "$source_dir/examples/site" "$work/example/examples/"
    rm -rf "$work/example/examples/site/out"
    (cd "$work/example" && "$bin" --mkdir 'examples/site/*.htm' > "$work/out" 2> "$work/err")
    check "example site: first run exits 0" test $? -eq 0
    check "example site: first run writes no errors or warnings" test ! -s "$work/err"
    (cd "$work/example" && "$bin" -q 'examples/site/*.htm' 2> "$work/err")
    check "example site: second run exits 0" test $? -eq 0
    check "example site: second run keeps backups" test -f "$work/example/examples/site/out/index.bak"
    check "example site: the image sizes are measured" \
        grep -q 'width="32" height="12"' "$work/example/examples/site/out/index.htm"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
