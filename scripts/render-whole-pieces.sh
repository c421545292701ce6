#!/bin/bash
# Renders every piece of the music sets (tests/fixtures/music: development-set.tsv and
# check-set.tsv) whole, from the Debian packages that hold their sources, the way the
# cuts were rendered (see tests/fixtures/music/README.md), so that the analysis of a
# whole track can be held to the analysis of its cut. The renders are mono 44.1 kHz
# Ogg Vorbis (quality 0) as the cuts, named as the piece's cut without "first-", in
#
#     build/whole-pieces/        (or the folder given as the first argument)
#
# which is no part of the repository: about 70 MB. A piece already there is kept.
# Missing packages are installed with apt-get (as root, or with sudo).
#
#   scripts/render-whole-pieces.sh [FOLDER] [--jobs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/build/whole-pieces"
jobs=2
while [ $# -gt 0 ]; do
    case $1 in
        --jobs) jobs=$2; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) cache=$1; shift ;;
    esac
done
fixtures="$root/tests/fixtures/music"

packages="lmms lmms-common tap-plugins caps freedoom heroes-sound-tracks fluidsynth fluid-soundfont-gm
          openmpt123 openttd-openmsx planetblupi-music-midi ffmpeg python3"
missing=()
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # The recommended plugin packages lmms renders with are named above; nothing else.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
        || { $sudo apt-get update -q && $sudo env DEBIAN_FRONTEND=noninteractive \
                 apt-get install -y -q --no-install-recommends "${missing[@]}"; }
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One line per piece: its render's name and its source, the first cut naming it.
pieces=$(for table in development-set.tsv check-set.tsv; do
    awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
                { name = $col["file"]; sub(/^first-/, "", name); print name "\t" $col["source"] }' \
        "$fixtures/$table"
done | sort -u -t$'\t' -k1,1)

# render NAME SOURCE: the piece rendered whole into the cache, or a line saying why not.
render() {
    local name=$1 source=$2
    local out="$cache/$name"
    local work="$scratch/${name%.ogg}"
    mkdir -p "$work"
    local wav="$work/render.wav"
    case $source in
        *.mmp|*.mmpz)
            mkdir -p "$work/home"
            local allowroot=""
            [ "$(id -u)" -eq 0 ] && allowroot="--allowroot"
            # lmms keeps its settings in HOME; an empty one renders with its defaults. It
            # sometimes crashes on exit after writing the file: the file decides.
            (cd "$work" && HOME="$work/home" QT_QPA_PLATFORM=offscreen timeout 1800 \
                lmms $allowroot render "$source" -f wav -o "$wav" > "$work/log" 2>&1) || true
            ;;
        *.wad\ \(lump\ *)
            local wad=${source%% (*}
            local lump=${source#*(lump }
            lump=${lump%%,*}
            # The music lumps are standard MIDI files, copied out unchanged.
            python3 - "$wad" "$lump" "$work/lump.mid" <<'EOF'
import struct, sys
wad, lump, out = sys.argv[1:4]
b = open(wad, 'rb').read()
n, off = struct.unpack('<ii', b[4:12])
for i in range(n):
    pos, size, name = struct.unpack('<ii8s', b[off + 16 * i:off + 16 * i + 16])
    if name.rstrip(b'\0').decode() == lump:
        open(out, 'wb').write(b[pos:pos + size])
EOF
            fluidsynth -ni -q -g 0.6 -r 44100 -F "$wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/lump.mid" \
                > "$work/log" 2>&1 || true
            ;;
        *.mid)
            fluidsynth -ni -q -g 0.6 -r 44100 -F "$wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$source" \
                > "$work/log" 2>&1 || true
            ;;
        *.xm)
            # openmpt123 writes its render beside its input.
            cp "$source" "$work/piece.xm"
            (cd "$work" && openmpt123 --batch --quiet --render --samplerate 44100 piece.xm > "$work/log" 2>&1) || true
            [ -f "$work/piece.xm.wav" ] && mv "$work/piece.xm.wav" "$wav"
            ;;
        *)
            echo "$name: no way to render $source"
            return 1
            ;;
    esac
    if [ ! -s "$wav" ]; then
        echo "$name: the render wrote nothing (log: $(tail -n 3 "$work/log" 2>/dev/null | tr '\n' ' '))"
        return 1
    fi
    ffmpeg -nostdin -v error -y -i "$wav" -ac 1 -ar 44100 -c:a libvorbis -q:a 0 -map_metadata -1 -f ogg \
        "$out.part" && mv "$out.part" "$out"
    rm -rf "$work"
    printf '%s: %.1f s\n' "$name" "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")"
}

failed=0
running=0
while IFS=$'\t' read -r name source; do
    [ -n "$name" ] || continue
    if [ -s "$cache/$name" ]; then
        continue
    fi
    render "$name" "$source" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=$((failed + 1))
        running=$((running - 1))
    fi
done <<< "$pieces"
while [ "$running" -gt 0 ]; do
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
done
echo "$(find "$cache" -maxdepth 1 -name '*.ogg' | wc -l) whole pieces in $cache"
[ "$failed" -eq 0 ] || { echo "$failed pieces did not render"; exit 1; }
