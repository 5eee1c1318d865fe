#!/usr/bin/env bash
# The make and ninja examples, run on a copy of examples/: the first build makes every page as
# the batch does, a second one does nothing, touching a part rebuilds exactly the pages that use
# it. Each tool's part is skipped when the tool is missing. Also: ninja reading one depfile that
# holds the rules of several results.
# Usage: examples_test.sh VELLUMIX SOURCE_DIR
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: the checks change folder
source_dir=$2
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/check_lib.sh"

cp -a "$source_dir/examples/." "$work/"
rm -rf "$work/site/out" "$work/make/out" "$work/ninja/out"
# What the batch makes of the site, to compare the examples' results with.
mkdir -p "$work/reference"
cp -a "$source_dir/examples/site/." "$work/reference/"
(cd "$work/reference" && "$bin" -q --mkdir '*.htm')

same_as_batch() {  # FOLDER: its out/*.htm are the batch's results, byte for byte
    local page
    for page in "$work"/reference/out/*.htm; do
        cmp -s "$page" "$1/out/$(basename "$page")" || return 1
    done
}

# The pages a build ran, from its output ("... -o out/x.htm ..." or "PAGE out/x.htm"), sorted.
pages_run() {
    grep -o 'out/[a-z]*\.htm' "$1" | sort -u | tr '\n' ' '
}

# The checks both tools pass; `build` runs the tool, its output in $work/TOOL.log.
incremental_checks() {  # TOOL, the words of its "nothing to do" message
    local tool=$1 nothing=$2
    build
    check "$tool: the first build succeeds" test $? -eq 0
    check "$tool: it makes the batch's pages" same_as_batch "$work/$tool"
    build
    check "$tool: a second build does nothing" grep -q "$nothing" "$work/$tool.log"
    touch "$work/site/lib/greeting-koi8.txt"
    build
    check "$tool: an include of one page rebuilds that page" \
        test "$(pages_run "$work/$tool.log")" = "out/russian.htm "
    touch "$work/site/images/photo.jpg"
    build
    check "$tool: a measured image rebuilds the page that measures it" \
        test "$(pages_run "$work/$tool.log")" = "out/gallery.htm "
    touch "$work/site/lib/footer.inc"
    build
    check "$tool: an include of every page rebuilds them all" \
        test "$(pages_run "$work/$tool.log")" \
        = "out/gallery.htm out/index.htm out/prices.htm out/russian.htm "
}

if command -v make > /dev/null; then
    build() { make -C "$work/make" VELLUMIX="$bin" > "$work/make.log" 2>&1; }
    incremental_checks make "Nothing to be done"
    # The exact dependency file of one page: parts outside the current folder in full, the
    # copied image relative to it.
    cat > "$work/index.d" <<END
out/index.htm: $work/site/index.htm \\
  $work/site/lib/macros.inc \\
  $work/site/lib/header.inc \\
  $work/site/lib/menu.inc \\
  images/logo.gif \\
  $work/site/lib/footer.inc

$work/site/lib/macros.inc:

$work/site/lib/header.inc:

$work/site/lib/menu.inc:

images/logo.gif:

$work/site/lib/footer.inc:

END
    check "make: the dependency file of index.htm" cmp -s "$work/index.d" "$work/make/out/index.d"
else
    echo "skip make: not installed"
fi

if command -v ninja > /dev/null; then
    sed -i "s|^vellumix = .*|vellumix = $bin|" "$work/ninja/build.ninja"
    build() { ninja -C "$work/ninja" > "$work/ninja.log" 2>&1; }
    incremental_checks ninja "no work to do"

    # One batch run for the whole site: one depfile with a rule for each result.
    mkdir -p "$work/batch"
    cp -a "$source_dir/examples/site/." "$work/batch/"
    cat > "$work/batch/build.ninja" <<END
rule site
  command = $bin -q --mkdir --deps site.d '*.htm'
  depfile = site.d
  deps = gcc
build out/gallery.htm out/index.htm out/prices.htm out/russian.htm: site gallery.htm index.htm prices.htm russian.htm
END
    ninja -C "$work/batch" > "$work/batch.log" 2>&1
    check "ninja: a depfile of several results is read" test $? -eq 0
    ninja -C "$work/batch" > "$work/batch.log" 2>&1
    check "ninja: ... and the site is then up to date" grep -q "no work to do" "$work/batch.log"
    touch "$work/batch/lib/greeting-koi8.txt"
    ninja -C "$work/batch" -n > "$work/batch.log" 2>&1
    check "ninja: ... until a part of one page changes" grep -q "vellumix" "$work/batch.log"
else
    echo "skip ninja: not installed"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
