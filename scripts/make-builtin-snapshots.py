#!/usr/bin/env python3
"""Writes the 24 built-in mixer snapshots, resources/Snapshots/snap1 to snap24, and the
resource list that compiles them into the program (BuiltInSnapshots.qrc, read at
":/BuildInSnapShots/").

Each file is what the snapshot writer puts out for a snapshot of the whole mixer
(163 values: per deck the key, EQ, gain, fader and five effect slots; then the
crossfader), followed by two "enable" elements: "FX" and one deck, deck B in the
odd-numbered files and deck C in the even-numbered ones. Applying one therefore
replaces that deck's effect rack; every other value is a neutral mixer (keys
centred, EQ flat, faders up, crossfader centred, racks empty) that only comes into
play when the user also switches on other groups or decks.

The twelve racks below are played on deck B (file 2k - 1) and deck C (file 2k).
The output is the same on every run, so the files can always be made again.
"""
import os
import struct

# A slot's effect list: its value is the entry index divided by 13.
EFFECTS = ["", "Delay", "Reverb", "Flanger", "Phaser", "Dual-Filter", "Distortion",
           "Strobe", "Reverse", "Beat-Reverse", "Brake", "Repeat", "Resonator", "Compressor"]
SLOTS = 5

# (what it does, {slot number: (effect, knob, button, mix)})
RACKS = [
    ("low-pass sweep down to about 300 Hz",
     {1: ("Dual-Filter", 0.2, 0, 1.0)}),
    ("high-pass thinning the track out",
     {1: ("Dual-Filter", 0.75, 0, 1.0)}),
    ("echo out: a thinning high-pass feeding a long feedback delay",
     {1: ("Dual-Filter", 0.65, 0, 1.0), 2: ("Delay", 0.5, 0, 0.6)}),
    ("reverb wash behind a gentle high-pass",
     {1: ("Dual-Filter", 0.6, 0, 1.0), 2: ("Reverb", 0.85, 0, 0.7)}),
    ("quarter-note loop roll",
     {1: ("Repeat", 0.3, 0, 1.0)}),
    ("eighth-note loop roll",
     {1: ("Repeat", 0.4, 0, 1.0)}),
    ("sixteenth-note gate stutter",
     {1: ("Strobe", 0.4, 0, 1.0)}),
    ("jet flanger on its sweep",
     {1: ("Flanger", 0.25, 1, 0.8)}),
    ("phaser swirl on its sweep",
     {1: ("Phaser", 0.3, 1, 0.8)}),
    ("brake to a stop (hold the snapshot)",
     {1: ("Brake", 0.6, 1, 1.0)}),
    ("reversed beats",
     {1: ("Beat-Reverse", 0.0, 0, 1.0)}),
    ("crunch: drive into a low-pass",
     {1: ("Distortion", 0.45, 0, 0.7), 2: ("Dual-Filter", 0.35, 0, 1.0)}),
]

DECK_PATHS = ["Deck/Key", "Deck/KeyTempoLock", "Mixer/EqHighKill", "Mixer/EqMidKill", "Mixer/EqLowKill",
              "Mixer/EqHigh", "Mixer/EqMid", "Mixer/EqLow", "Mixer/EqGain", "Mixer/Volume"]
NEUTRAL_DECK = [0.5, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1]
SLOT_NAMES = ["Effect", "Enable", "SendMode", "Mix", "ParamKnob", "ParamButtonState"]
MASTER = [("/Engine/Master/Crossfader", 0.5), ("/Engine/Master/CrossfaderCurve", 0.5),
          ("/Engine/Master/CrossfaderStyleSelect", 0)]


def text(value):
    """A stored value as the writer prints it: the float widened to double, 'g', 6 digits."""
    single = struct.unpack("<f", struct.pack("<f", value))[0]
    return format(single, ".6g")


def slot_values(slot):
    if slot is None:
        return [0] * len(SLOT_NAMES)
    effect, knob, button, mix = slot
    return [EFFECTS.index(effect) / (len(EFFECTS) - 1), 1, 0, mix, knob, button]


def snapshot(rack, deck):
    elements = []
    for d in range(1, 5):
        values = list(NEUTRAL_DECK)
        for k in range(1, SLOTS + 1):
            values += slot_values(rack.get(k) if d == deck else None)
        paths = DECK_PATHS + ["Mixer/FXRack/FX%d/%s" % (k, n) for k in range(1, SLOTS + 1) for n in SLOT_NAMES]
        elements += [("/Engine/Deck%d/%s" % (d, p), v) for p, v in zip(paths, values)]
    elements += MASTER
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<Snapshot rev="1.0.0">']
    lines += ['    <snap name="%s" value="%s"/>' % (path, text(value)) for path, value in elements]
    lines += ['    <enable name="FX"/>', '    <enable name="Deck%s"/>' % "ABCD"[deck - 1], "</Snapshot>", ""]
    assert len(elements) == 163
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "Snapshots")
    os.makedirs(folder, exist_ok=True)
    for k, (_, rack) in enumerate(RACKS):
        for deck, number in ((2, 2 * k + 1), (3, 2 * k + 2)):
            with open(os.path.join(folder, "snap%d" % number), "w", encoding="utf-8", newline="\n") as out:
                out.write(snapshot(rack, deck))
    files = "".join("        <file>snap%d</file>\n" % n for n in range(1, 2 * len(RACKS) + 1))
    with open(os.path.join(folder, "BuiltInSnapshots.qrc"), "w", encoding="utf-8", newline="\n") as out:
        out.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n    <qresource prefix="/BuildInSnapShots">\n'
                  + files + "    </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
