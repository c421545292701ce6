#!/usr/bin/env python3
"""Writes the metronome's default click, resources/MetronomeSamples/Tiny.wav.

A short wooden-sounding tick: a 1760 Hz tone with a sub-millisecond attack that dies
away within 30 ms, 16-bit stereo at 44.1 kHz. The output is the same on every run, so
the file in the repository can always be made again from this script.
"""
import math
import os
import struct
import wave

RATE = 44100
LENGTH = int(0.030 * RATE)
FREQUENCY = 1760.0
ATTACK = int(0.0005 * RATE)
DECAY = 0.006  # seconds for the level to fall by 1/e
LEVEL = 0.7


def sample(i):
    t = i / RATE
    envelope = min(1.0, (i + 1) / ATTACK) * math.exp(-t / DECAY)
    return LEVEL * envelope * math.sin(2.0 * math.pi * FREQUENCY * t)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "resources", "MetronomeSamples", "Tiny.wav")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    frames = bytearray()
    for i in range(LENGTH):
        value = int(round(sample(i) * 32767.0))
        frames += struct.pack("<hh", value, value)
    with wave.open(target, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
