#!/usr/bin/env bash
# Golden-file cases. Each folder below ROOT that holds an `in/` folder is a case:
#   in/        copied to a fresh temporary folder, where the command runs
#   args       the command's arguments, one per line (default: --mkdir and *.htm)
#   expected/  files that must exist afterwards, byte for byte, by their path in the work folder
#   absent     paths (one per line) that must not exist afterwards
#   stdin      the command's standard input (default: /dev/null)
#   stdout, stderr, exit   compared when present; the work folder's path reads as $CASE
# Usage: run.sh VELLUMIX ROOT [FILTER]   (FILTER: run only cases whose path contains it)
# GOLDEN_EXTRA_ARGS (words split on spaces) goes before every case's arguments, so that the same
# cases check another way of running, e.g. "-j 8" or "-j 1": the expected files do not change.
set -u
bin=$1
root=$2
filter=${3:-}
export LC_ALL=C

pass=0
fail=0
failed_names=()

show_diff() {  # expected actual
    if grep -qI . "$1" 2>/dev/null || [ ! -s "$1" ]; then
        diff -u --label expected --label actual "$1" "$2" | head -n 40 | cat -A | sed 's/^/    /'
    else
        cmp -l "$1" "$2" | head -n 20 | sed 's/^/    /'
    fi
}

run_case() {  # case folder; returns 0 when it passes
    local dir=$1 name=$2 ok=0
    local work out
    work=$(mktemp -d) && work=$(cd "$work" && pwd -P)
    out=$(mktemp -d)
    cp -a "$dir/in/." "$work/"
    local args=(--mkdir '*.htm')
    if [ -f "$dir/args" ]; then
        mapfile -t args < "$dir/args"
    fi
    local input=/dev/null
    [ -f "$dir/stdin" ] && input="$(cd "$dir" && pwd)/stdin"
    local extra=()
    read -r -a extra <<< "${GOLDEN_EXTRA_ARGS:-}"
    args=("${extra[@]}" "${args[@]}")
    (cd "$work" && "$bin" "${args[@]}" >"$out/stdout" 2>"$out/stderr" <"$input")
    echo $? > "$out/exit"
    for stream in stdout stderr exit; do
        [ -f "$dir/$stream" ] || continue
        W="$work" perl -pe 's/\Q$ENV{W}\E/\$CASE/g' "$out/$stream" > "$out/$stream.case"
        if ! cmp -s "$dir/$stream" "$out/$stream.case"; then
            echo "  $name: $stream differs"
            show_diff "$dir/$stream" "$out/$stream.case"
            ok=1
        fi
    done
    if [ -d "$dir/expected" ]; then
        while IFS= read -r -d '' f; do
            local rel=${f#"$dir/expected/"}
            if [ ! -f "$work/$rel" ]; then
                echo "  $name: $rel was not written"
                ok=1
            elif ! cmp -s "$f" "$work/$rel"; then
                echo "  $name: $rel differs"
                show_diff "$f" "$work/$rel"
                ok=1
            fi
        done < <(find "$dir/expected" -type f -print0 | sort -z)
    fi
    if [ -f "$dir/absent" ]; then
        while IFS= read -r rel; do
            [ -n "$rel" ] || continue
            if [ -e "$work/$rel" ]; then
                echo "  $name: $rel should not exist"
                ok=1
            fi
        done < "$dir/absent"
    fi
    if [ $ok -ne 0 ]; then
        echo "  $name: stderr was:"
        sed 's/^/    /' "$out/stderr" | head -n 10
    fi
    rm -rf "$work" "$out"
    return $ok
}

while IFS= read -r -d '' indir; do
    dir=${indir%/in}
    name=${dir#"$root/"}
    [ -n "$filter" ] && [[ $name != *"$filter"* ]] && continue
    if run_case "$dir" "$name"; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        failed_names+=("$name")
        echo "FAIL $name"
    fi
done < <(find "$root" -type d -name in -prune -print0 | sort -z)

if [ $fail -gt 0 ]; then
    printf 'failed: %s\n' "${failed_names[@]}"
fi
echo "$pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
