// The sound unit's state outside the emulator: the sound-state stream that save states carry, and
// the ".spc" sound file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The stream as this system writes it: the sound CPU's 66,110 bytes, then the glue's clock alignment.
constexpr size_t kAPUStateSize = 66118;
// The save-state block that holds it, zero-padded.
constexpr size_t kAPUStateBlockSize = 69640;

// Writes kAPUStateSize bytes. 0 (and nothing written) when no sound unit exists.
int Kq7SaveAPUState(uint8_t* buffer);
// 1 when the size bytes at buffer hold a stream that loads: complete, and every decoded value in the
// range the sound unit can be in.
int Kq7CheckAPUState(const uint8_t* buffer, size_t size);
// Resets the sound unit and restores the stream. 0, with the sound unit unchanged, when the stream
// is refused (Kq7CheckAPUState) or no sound unit exists.
int Kq7LoadAPUState(const uint8_t* buffer, size_t size = kAPUStateBlockSize);

// Writes the ".spc" image of the sound unit's present state (through a temporary file that replaces
// path only when every byte is written). Sound is muted while it is written. 1 on success.
int Kq7WriteSPCFile(const std::string& path);
