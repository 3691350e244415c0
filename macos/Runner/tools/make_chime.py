#!/usr/bin/env python3
"""Writes the notification chime: two soft bell tones, 16-bit mono WAV.

Usage: make_chime.py OUTPUT.wav
"""
import math
import struct
import sys
import wave

RATE = 44100
LENGTH = 0.75  # seconds

# (start in seconds, fundamental in Hz, peak level)
NOTES = [(0.0, 880.0, 0.42), (0.12, 1318.5, 0.36)]
# Bell-like partials: (frequency ratio, relative level, decay per second)
PARTIALS = [(1.0, 1.0, 6.0), (2.0, 0.35, 9.0), (3.01, 0.12, 14.0)]


def sample(t):
    value = 0.0
    for start, freq, level in NOTES:
        dt = t - start
        if dt < 0:
            continue
        attack = min(1.0, dt / 0.004)
        for ratio, rel, decay in PARTIALS:
            value += level * rel * attack * math.exp(-decay * dt) * math.sin(2 * math.pi * freq * ratio * dt)
    return value


def main(path):
    frames = bytearray()
    count = int(RATE * LENGTH)
    for i in range(count):
        t = i / RATE
        tail = min(1.0, (count - i) / (RATE * 0.05))  # fade out the last 50 ms
        v = max(-1.0, min(1.0, sample(t) * tail))
        frames += struct.pack('<h', int(v * 32000))
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == '__main__':
    main(sys.argv[1])
