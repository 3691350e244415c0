#pragma once

// The entry points of the chime player module (libkesh_chime.so).
extern "C" {
// A chime of the WAV file at wavPath (UTF-8), for the thread that plays it.
using KeshChimeNew = void* (*)(const char* wavPath);
// Stops the chime if it is playing and plays it from the start.
using KeshChimePlay = void (*)(void* chime);
using KeshChimeFree = void (*)(void* chime);
}

namespace kesh::host {
inline constexpr const char* kChimeNewSymbol = "kesh_chime_new";
inline constexpr const char* kChimePlaySymbol = "kesh_chime_play";
inline constexpr const char* kChimeFreeSymbol = "kesh_chime_free";
} // namespace kesh::host
