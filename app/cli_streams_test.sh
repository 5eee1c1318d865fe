#!/usr/bin/env bash
# End-to-end checks of the vellumix tool that the golden cases cannot express: a full or closed
# stdout, Ctrl-C while a page is being processed, FIFOs and devices as inputs, and the example
# site that `make run` processes.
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

# Starts the tool with its log going into a FIFO that has room for the first log line alone: the
# tool then waits inside the first page, at the line naming its source, for as long as nobody
# reads the FIFO. The test holds both ends on fd 3; `release_log` lets the tool go on.
first_line='Preprocessing'
start_blocked() {
    fresh
    rm -f "$work/log.fifo"
    mkfifo "$work/log.fifo"
    exec 3<> "$work/log.fifo"
    # The FIFO's capacity: fill it without waiting, then empty it again.
    capacity=$(dd if=/dev/zero of=/dev/fd/3 bs=1 oflag=nonblock 2>&1 | sed -n 's/^\([0-9]*\) bytes.*/\1/p')
    dd of=/dev/null bs="$capacity" count=1 iflag=fullblock <&3 2> /dev/null
    filler=$((capacity - ${#first_line} - 1))
    head -c "$filler" /dev/zero >&3
    (cd "$work/site" && exec "$bin" --mkdir '*.htm' > "$work/log.fifo" 2> "$work/err" 3>&-) &
    pid=$!
    local tries=0
    # Blocked: it is the tool (not the shell before the exec), it has written the first line and
    # it sleeps in the next write.
    until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin_real" ] &&
          [ "$(sed -n 's/^wchar: //p' "/proc/$pid/io" 2>/dev/null)" -gt "${#first_line}" ] 2>/dev/null &&
          [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = S ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "FAIL the tool never waited on its log"
            exit 1
        fi
        sleep 0.05
    done
}

# Reads the FIFO to its end into $work/out, the filler left out, once the tool has gone on.
# The reader opens the FIFO before the test lets go of its own ends, so the tool never finds it
# without a reader.
release_log() {
    exec 4< "$work/log.fifo"
    cat <&4 > "$work/raw" 3>&- 4>&- &
    reader=$!
    exec 3>&- 4<&-
}
collect_log() {
    wait "$reader"
    tail -c +$((filler + 1)) "$work/raw" > "$work/out"
}

# One Ctrl-C: the current page finishes, the next is not started, exit 1.
start_blocked
kill -INT "$pid"
release_log
wait "$pid"
status=$?
collect_log
check "interrupt exits 1" test "$status" -eq 1
check "interrupted batch finishes the current page" grep -qx '<p>A</p>' "$work/site/out/a.htm"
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

# Pages, includes and images that are no regular file are refused at once, never waited for.
fresh
mkfifo "$work/site/pipe.txt"
printf '<p><#include src=pipe.txt></p>' > "$work/site/a.htm"
(cd "$work/site" && timeout 10 "$bin" --mkdir 'a.htm' > /dev/null 2> "$work/err")
status=$?
check "FIFO include fails at once (exit 1)" test "$status" -eq 1
check "FIFO include is refused as such" grep -q 'include file.*pipe.txt' "$work/err"
fresh
printf '<#include src=/dev/zero>' > "$work/site/a.htm"
(cd "$work/site" && timeout 10 "$bin" --mkdir 'a.htm' > /dev/null 2> "$work/err")
check "device include fails at once (exit 1)" test $? -eq 1
fresh
mkfifo "$work/site/c.htm"
(cd "$work/site" && timeout 10 "$bin" --mkdir 'c.htm' > /dev/null 2> "$work/err")
check "FIFO page fails at once (exit 1)" test $? -eq 1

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
