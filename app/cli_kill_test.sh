#!/usr/bin/env bash
# A run killed with SIGKILL while it writes a large page: the earlier result is safe in its .bak,
# and no source, no other page's result and no other backup is harmed. With --atomic, the
# destination holds the earlier result or the complete new one, never a part.
# Usage: cli_kill_test.sh VELLUMIX
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export LC_ALL=C
. "$(dirname "$0")/../tests/check_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# a.htm writes 512 MiB (2^20 copies of a 512-byte text); b.htm comes after it in mask order.
fresh() {
    rm -rf "$work/site"
    mkdir -p "$work/site/out"
    {
        printf '<#define m0>%s</#define>' "$(head -c 512 /dev/zero | tr '\0' 'x')"
        for i in $(seq 1 20); do printf '<#define m%d><m%d><m%d></#define>' "$i" $((i - 1)) $((i - 1)); done
        printf '<m20>'
    } > "$work/site/a.htm"
    printf 'page b' > "$work/site/b.htm"
    printf 'earlier a' > "$work/site/out/a.htm"
    printf 'older a' > "$work/site/out/a.bak"
    printf 'earlier b' > "$work/site/out/b.htm"
    printf 'older b' > "$work/site/out/b.bak"
    (cd "$work/site" && sha256sum a.htm b.htm > "$work/sources.sum")
}

# Starts the tool with `$@` and kills it once the new a.htm has grown past 8 MiB; false when the
# tool ended before that. A result written without a name in the folder is found among the
# tool's open files; `unnamed` then says so.
run_and_kill() {
    (cd "$work/site" && exec "$bin" -q --keep-spaces "$@" '*.htm' 2> /dev/null) &
    local pid=$!
    local tries=0
    unnamed=0
    while kill -0 "$pid" 2> /dev/null; do
        local grown
        grown=$(find "$work/site/out" -maxdepth 1 -type f -size +8M -print -quit 2> /dev/null)
        if [ -z "$grown" ]; then
            grown=$(find -L "/proc/$pid/fd" -maxdepth 1 -type f -size +8M -print -quit 2> /dev/null)
            [ -n "$grown" ] && unnamed=1
        fi
        if [ -n "$grown" ]; then
            kill -KILL "$pid"
            wait "$pid" 2> /dev/null
            return 0
        fi
        tries=$((tries + 1))
        [ $tries -gt 20000 ] && break
        sleep 0.002
    done
    wait "$pid" 2> /dev/null
    return 1
}

sources_intact() { (cd "$work/site" && sha256sum --quiet -c "$work/sources.sum"); }
holds() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

# The next page either was not reached, or ran ahead (-j) and is complete with its own backup.
next_page_sound() {
    { holds "$work/site/out/b.htm" 'earlier b' && holds "$work/site/out/b.bak" 'older b'; } ||
        { holds "$work/site/out/b.htm" 'page b' && holds "$work/site/out/b.bak" 'earlier b'; }
}
# The earlier result is safe: moved to its .bak (one page at a time), or still in place with the
# older backup beside it (pages run ahead with -j write a temporary file until their turn).
earlier_kept() {
    holds "$work/site/out/a.bak" 'earlier a' ||
        { holds "$work/site/out/a.htm" 'earlier a' && holds "$work/site/out/a.bak" 'older a'; }
}
# Nothing but the pages' results and backups, and hidden temporary files a killed run leaves.
no_stray_files() {
    local name
    for name in $(ls "$work/site/out"); do
        case $name in a.htm | a.bak | b.htm | b.bak) ;; *) return 1 ;; esac
    done
}

fresh
if run_and_kill; then
    check "killed run: the earlier result is kept" earlier_kept
    check "killed run: sources unchanged" sources_intact
    check "killed run: the next page's result and backup sound" next_page_sound
    check "killed run: no stray files" no_stray_files
    if [ $unnamed -eq 1 ]; then
        check "killed run: no hidden file left either" test -z "$(ls -A "$work/site/out" | grep '^\.')"
    fi
else
    echo "FAIL the run ended before it could be killed"
    failures=$((failures + 1))
fi

if "$bin" --help 2>&1 | grep -q -- '--atomic'; then
    fresh
    if run_and_kill --atomic; then
        size=$(stat -c %s "$work/site/out/a.htm")
        check "killed atomic run: the destination holds the earlier result or all of the new one" \
            test "$(head -c 9 "$work/site/out/a.htm")" = 'earlier a' -o "$size" -eq $((512 << 20))
        check "killed atomic run: sources unchanged" sources_intact
        check "killed atomic run: the next page's result and backup sound" next_page_sound
    else
        echo "FAIL the atomic run ended before it could be killed"
        failures=$((failures + 1))
    fi
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
