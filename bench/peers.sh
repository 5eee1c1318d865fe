#!/usr/bin/env bash
# Times the vellumix CLI against its peers (GNU cpp used as an HTML preprocessor, GNU m4, htp) on
# the same work, side by side in one run, and prints the speed ratios (peer time / our time).
#
#   bench/peers.sh [VELLUMIX] [WORKDIR]
#
# VELLUMIX defaults to build/vellumix, WORKDIR to /dev/shm/vellumix-peers (a memory file system,
# so that a busy disk does not time the batch instead of the programs), or
# ${TMPDIR:-/tmp}/vellumix-peers without one. The workloads are written there by
# bench/make_workloads.py once and reused. Missing tools are installed from
# Debian's packages (as root, holding /tmp/apt.lock). Run by hand; nothing in CI calls it.
# RUNS=N sets hyperfine's minimum number of runs per command (default 10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vellumix=$(realpath "${1:-$here/../build/vellumix}")
shm=/dev/shm/vellumix-peers
[ -d /dev/shm ] && [ -w /dev/shm ] || shm=${TMPDIR:-/tmp}/vellumix-peers
work=${2:-$shm}
runs=${RUNS:-10}

[ -x "$vellumix" ] || { echo "peers.sh: no vellumix program at $vellumix (build it first)" >&2; exit 2; }

# Installs the Debian package $2 when command $1 is missing.
need() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "peers.sh: installing $2" >&2
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo flock /tmp/apt.lock \
        apt-get install -y -qq --no-install-recommends "$2" >&2
    command -v "$1" >/dev/null 2>&1 || { echo "peers.sh: $1 is still missing" >&2; exit 2; }
}
need cpp cpp
need m4 m4
need htp htp
need hyperfine hyperfine
need jq jq
need python3 python3

stamp="$work/.made-by-$(sha1sum "$here/make_workloads.py" | cut -c1-12)"
if [ ! -e "$stamp" ]; then
    echo "peers.sh: writing the workloads into $work" >&2
    rm -rf "$work"
    mkdir -p "$work"
    python3 "$here/make_workloads.py" "$work"
    touch "$stamp"
fi
for d in plain macro include cond; do mkdir -p "$work/$d/out"; done
mkdir -p "$work/batch/site/out" "$work/batch/htp/out"

# One thread unless said: with -j present, our runs get -j 1 and the batch also runs on all cores.
one=()
if "$vellumix" --help | grep -q -- '--jobs'; then one=(-j 1); fi
cores=$(nproc)
keep=(--keep-comments --keep-cr --keep-spaces)
cppargs="-P -traditional-cpp -undef -nostdinc -w"

results="$work/results"
rm -rf "$results"
mkdir -p "$results"

# Times the commands after $1 (a name for the result), in the current folder.
measure() {
    local name=$1
    shift
    hyperfine -N --style basic --warmup 2 --min-runs "$runs" --export-json "$results/$name.json" \
        "$@" >&2
}

# Mean seconds of command $2 of result $1 (from 0).
mean() { jq -r ".results[$2].mean" "$results/$1.json"; }

cd "$work/plain"
measure plain \
    "$vellumix -q ${one[*]} ${keep[*]} page.htm out" \
    "$vellumix -q ${one[*]} page.htm out" \
    "cpp $cppargs page.htm -o out/cpp.htm" \
    "dd if=page.htm of=out/dd.htm bs=64K status=none"
cd "$work/macro"
measure macro "$vellumix -q ${one[*]} page.htm out" "cpp $cppargs page.cpp -o out/cpp.htm"
cd "$work/include"
measure include "$vellumix -q ${one[*]} page.htm out" "cpp $cppargs page.c -o out/cpp.htm"
cd "$work/cond"
measure cond "$vellumix -q ${one[*]} page.htm out" "m4 page.m4"
# htp reads the names in its response file from the current folder: the batch is timed from there.
cd "$work/batch/htp"
batch=("$vellumix -q ${one[*]} ../site/*.htm out" "htp -NODEPEND -QUIET @pages.rsp")
[ ${#one[@]} -gt 0 ] && batch+=("$vellumix -q -j $cores ../site/*.htm out")
measure batch "${batch[@]}"

# Prints one row: workload, our mean, the peer's mean, ratio, target.
row() {
    awk -v w="$1" -v ours="$2" -v peer="$3" -v name="$4" -v target="$5" 'BEGIN {
        printf "| %-44s | %8.1f ms | %-4s %8.1f ms | %6.2fx | %s |\n",
               w, ours * 1000, name, peer * 1000, peer / ours, target }'
}

echo
echo "vellumix: $vellumix ($cores CPUs; means of at least $runs runs each)"
echo
echo "| workload                                     |    vellumix | peer             |  ratio | target |"
echo "|----------------------------------------------|-------------|------------------|--------|--------|"
row "10 MB plain HTML, filters off" "$(mean plain 0)" "$(mean plain 2)" cpp "≥ 6x"
row "10 MB plain HTML, default filters" "$(mean plain 1)" "$(mean plain 2)" cpp "≥ 6x"
row "2-parameter macro used 200,000 times" "$(mean macro 0)" "$(mean macro 1)" cpp "≥ 5x"
row "small file included 20,000 times" "$(mean include 0)" "$(mean include 1)" cpp "≥ 5x"
row "100,000 conditional blocks, half true" "$(mean cond 0)" "$(mean cond 1)" m4 "≥ 10x"
row "5,000 pages of 4 KB, one thread" "$(mean batch 0)" "$(mean batch 1)" htp "≥ 3x"
if [ ${#one[@]} -gt 0 ]; then
    row "5,000 pages of 4 KB, -j $cores" "$(mean batch 2)" "$(mean batch 1)" htp "≥ 10x"
    awk -v one="$(mean batch 0)" -v all="$(mean batch 2)" -v n="$cores" 'BEGIN {
        printf "\n-j %d runs the batch %.2fx faster than -j 1: %.0f %% of linear scaling\n",
               n, one / all, 100 * one / all / n }'
fi
# What reading and writing the 10 MB alone cost here: a program that reads the page and writes its
# result through read and write cannot be faster than this copy.
awk -v copy="$(mean plain 3)" -v cpp="$(mean plain 2)" 'BEGIN {
    printf "\nA bare copy of the 10 MB page (dd, 64 KB blocks) takes %.1f ms: %.2fx cpp, the bound for a program\nthat reads the page and writes its result in blocks on this file system\n",
           copy * 1000, cpp / copy }'
