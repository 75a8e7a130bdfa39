// Input movies.
// Placeholder: the stop of the cartridge set-up, and what the controls ask of movies; none is ever active.
#pragma once

#include <cstdint>
#include <string>

// Ends playback or recording; 0 when no movie is active.
int Kq7StopMovie(int quiet);
// 1 or an error code.
int Kq7StartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t* metadata,
                           uint32_t metadataLength);
int Kq7StartMoviePlayback(const std::string& path, int readOnly);
int Kq7IsMovieActive();
int Kq7IsMoviePlaying();
uint32_t Kq7MovieFrameNumber();
// The per-latch (0) and per-frame (1) step.
void Kq7AdvanceMovie(int frameEnd);
// Records a reset marker while recording.
void Kq7RecordMovieReset();
