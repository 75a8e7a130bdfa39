// Input movies.
// Placeholder: the stop of the cartridge set-up, and what the controls and the snapshots ask of movies; none is
// ever active.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ends playback or recording; 0 when no movie is active.
int Kq7StopMovie(int quiet);
// 1 or an error code.
int Kq7StartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t* metadata,
                           uint32_t metadataLength);
int Kq7StartMoviePlayback(const std::string& path, int readOnly);
int Kq7IsMovieActive();
int Kq7IsMoviePlaying();
int Kq7IsMovieReadOnly();
uint32_t Kq7MovieFrameNumber();
// The per-latch (0) and per-frame (1) step.
void Kq7AdvanceMovie(int frameEnd);
// Records a reset marker while recording.
void Kq7RecordMovieReset();
// The MID payload of the active movie's input for a snapshot; false when no movie is active.
bool Kq7FreezeMovieInput(std::vector<uint8_t>& payload);
// Takes a snapshot's movie input: 1, or -1 malformed, -3 no movie active, -4 another movie's input, -6 input
// that differs from a read-only movie.
int Kq7UnfreezeMovieInput(const uint8_t* payload, uint32_t length);
// Rebuilds the movie frame text, for the frame offset frames from the current one.
void Kq7UpdateMovieFrameText(int offset);
