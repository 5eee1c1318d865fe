#!/usr/bin/env bash
# Renders the application icon's PNG sizes from resources/vellumix.svg, builds the desktop
# program's test binary when needed and writes the dialog screenshots into docs/screenshots/.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

if command -v rsvg-convert >/dev/null 2>&1; then
    mkdir -p resources/icons
    for size in 16 32 48 64 128 256; do
        rsvg-convert -w "$size" -h "$size" resources/vellumix.svg -o "resources/icons/vellumix-$size.png"
    done
else
    echo "screenshots: rsvg-convert not found (package librsvg2-bin); keeping the icon PNGs" >&2
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target vellumix_gui_tests

mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96 "$build_dir/vellumix_gui_tests" --screenshot docs/screenshots
