#!/bin/sh
# Shows whether the skin looks the same under Qt Quick's software renderer and under OpenGL
# (here Mesa's llvmpipe): the window benchmark writes the main window with four decks loaded
# and nothing playing under each, and the two pictures are compared pixel by pixel.
#   scripts/compare-renderers.sh [output folder, default /tmp/zorvane-renderers]
# Writes software.png, opengl.png and difference.png (grey: the same; yellow: differs by at
# most 16 of 255 in a channel, the anti-aliasing of an edge; red: by more) and prints the
# counts. Builds nothing: build bench_window first. Needs xvfb-run and python3.
# ZORVANE_BUILD_DIR names another build folder than build/.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVANE_BUILD_DIR:-$root/build}
out=${1:-/tmp/zorvane-renderers}
bench="$build/bench/bench_window"
[ -x "$bench" ] || { echo "compare-renderers.sh: $bench is missing; build it first (ninja bench_window)" >&2; exit 1; }
mkdir -p "$out"
for renderer in software opengl; do
    env -u QT_QUICK_BACKEND xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$bench" --renderer "$renderer" --screenshot "$out/$renderer.png" > "$out/$renderer.log" 2>&1 \
        || { echo "compare-renderers.sh: the $renderer picture failed (see $out/$renderer.log)" >&2; exit 1; }
    head -1 "$out/$renderer.log"
done
python3 - "$out/software.png" "$out/opengl.png" "$out/difference.png" << 'EOF'
import struct, sys, zlib


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: what the benchmark writes."""
    data = open(path, 'rb').read()
    pos, chunks = 8, {}
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        chunks.setdefault(kind, []).append(data[pos + 8:pos + 8 + length])
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', chunks[b'IHDR'][0])
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f'{path}: only 8-bit RGB(A) without interlacing is read here')
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(chunks[b'IDAT']))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[x * step + k] for x in range(width) for k in range(3)))
        previous = line
    return width, height, rows


wa, ha, a = read_png(sys.argv[1])
wb, hb, b = read_png(sys.argv[2])
if (wa, ha) != (wb, hb):
    sys.exit(f'the pictures differ in size: {wa}x{ha} and {wb}x{hb}')
small = large = 0
out = []
for ra, rb in zip(a, b):
    line = bytearray(b'\0')
    for x in range(wa):
        d = max(abs(ra[3 * x + k] - rb[3 * x + k]) for k in range(3))
        if d > 16:
            large += 1
            line += b'\xff\0\0'
        elif d:
            small += 1
            line += b'\xff\xff\0'
        else:
            g = sum(ra[3 * x:3 * x + 3]) // 12
            line += bytes((g, g, g))
    out.append(bytes(line))


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


with open(sys.argv[3], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', wa, ha, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(out))) + chunk(b'IEND', b''))
total = wa * ha
print(f'{wa}x{ha}: {small + large} pixels differ ({100.0 * (small + large) / total:.2f} %), '
      f'{large} by more than 16 of 255 ({100.0 * large / total:.3f} %); see {sys.argv[3]}')
EOF
