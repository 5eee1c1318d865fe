#!/usr/bin/env bash
# Installs the build into a temporary folder and checks what an installation holds: the programs
# stripped, the manual pages (rendered without warnings), README and the example site, the bash
# completion (which must offer every option --help names) and a valid desktop entry; then builds
# the Debian package and runs the vellumix it holds.
# Usage: packaging_test.sh BUILD_DIR VELLUMIX GUI(0|1)
set -u
build=$1
vellumix=$2
gui=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "packaging: $*"
    failures=$((failures + 1))
}

root=$tmp/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr --strip >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    fail "cmake --install failed"
fi

expected=(usr/bin/vellumix usr/share/man/man1/vellumix.1 usr/share/man/man5/vellumix-pages.5
          usr/share/doc/vellumix/README.md usr/share/doc/vellumix/examples/site/index.htm
          usr/share/doc/vellumix/examples/site/lib/macros.inc
          usr/share/doc/vellumix/examples/site/images/logo.gif
          usr/share/bash-completion/completions/vellumix)
if [ "$gui" = 1 ]; then
    expected+=(usr/bin/vellumix-gui usr/share/applications/vellumix.desktop
               usr/share/icons/hicolor/scalable/apps/vellumix.svg
               usr/share/icons/hicolor/48x48/apps/vellumix.png)
fi
for path in "${expected[@]}"; do
    [ -f "$root/$path" ] || fail "$path is not installed"
done

[ -e "$root/usr/share/doc/vellumix/examples/site/out" ] && fail "the example site's results are installed"

for program in "$root"/usr/bin/*; do
    if readelf -S "$program" 2>/dev/null | grep -q '\.symtab'; then
        fail "${program#"$root"/} is not stripped"
    fi
done
[ "$("$root/usr/bin/vellumix" --version)" = "$("$vellumix" --version)" ] ||
    fail "the installed vellumix does not run"

for page in "$root"/usr/share/man/man*/*; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "${page#"$root"/}: $warnings"
done

if [ "$gui" = 1 ]; then
    desktop-file-validate "$root/usr/share/applications/vellumix.desktop" >"$tmp/validate.log" 2>&1 ||
        fail "desktop entry refused: $(cat "$tmp/validate.log")"
fi

# The completion offers exactly the long options that --help names.
offered=$(bash -c 'source "$1"; COMP_WORDS=("$2" --); COMP_CWORD=1; _vellumix
                   printf "%s\n" "${COMPREPLY[@]}"' _ \
          "$root/usr/share/bash-completion/completions/vellumix" "$vellumix" | sed 's/=$//' | sort -u)
named=$("$vellumix" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$offered" ] || fail "the completion offers no options"
[ "$offered" = "$named" ] || fail "completion and --help differ:
$(diff <(echo "$named") <(echo "$offered"))"
files=$(cd "$root/usr/share/doc/vellumix/examples/site" &&
        bash -c 'source "$1"; COMP_WORDS=(vellumix --mkdir ind); COMP_CWORD=2; _vellumix
                 printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/vellumix")
[ "$files" = "index.htm" ] || fail "the completion does not offer file names: [$files]"

# The Debian package, with dependencies from the shared libraries, holding a vellumix that runs.
if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    fail "cpack failed"
else
    deb=$(ls "$tmp"/package/vellumix_*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ]; then
        fail "no .deb was made"
    else
        dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package declares no libc6 dependency"
        dpkg-deb -x "$deb" "$tmp/unpacked"
        [ "$("$tmp/unpacked/usr/bin/vellumix" --version)" = "$("$vellumix" --version)" ] ||
            fail "the packaged vellumix does not run"
        [ -f "$tmp/unpacked/usr/share/bash-completion/completions/vellumix" ] ||
            fail "the package lacks the completion"
    fi
fi

[ $failures -eq 0 ] && echo "packaging: all checks passed"
[ $failures -eq 0 ]
