#!/usr/bin/env bash
# Writes the small image files the image golden cases measure: a PNG made here, WebP files by
# cwebp (lossy, lossless, and extended with alpha) and an AVIF file by avifenc, each 5 x 3 pixels.
# Needs python3, cwebp (Debian package webp) and avifenc (libavif-bin). Usage: make-test-images.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$dir/photo.png" "$tmp/alpha.png" <<'PY'
import struct, sys, zlib

def png(path, width, height, alpha):
    def pixel(x, y):
        return bytes([x * 50 % 256, y * 80 % 256, 128] + ([x * 40 + 60] if alpha else []))
    rows = b''.join(b'\0' + b''.join(pixel(x, y) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                  chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))

png(sys.argv[1], 5, 3, False)
png(sys.argv[2], 5, 3, True)
PY

cwebp -quiet -q 80 "$dir/photo.png" -o "$dir/lossy.webp"
cwebp -quiet -lossless "$dir/photo.png" -o "$dir/lossless.webp"
cwebp -quiet -q 80 "$tmp/alpha.png" -o "$dir/extended.webp"
avifenc -s 10 "$dir/photo.png" "$dir/photo.avif" >/dev/null
