// Placeholder for the movies: none is ever active.
#include "core/movie.h"

int Kq7StopMovie(int) { return 0; }
int Kq7StartMovieRecording(const std::string&, uint8_t, uint8_t, const uint16_t*, uint32_t) { return -3; }
int Kq7StartMoviePlayback(const std::string&, int) { return -3; }
int Kq7IsMovieActive() { return 0; }
int Kq7IsMoviePlaying() { return 0; }
int Kq7IsMovieReadOnly() { return 0; }
uint32_t Kq7MovieFrameNumber() { return 0; }
void Kq7AdvanceMovie(int) {}
void Kq7RecordMovieReset() {}
bool Kq7FreezeMovieInput(std::vector<uint8_t>& payload)
{
    payload.clear();
    return false;
}
int Kq7UnfreezeMovieInput(const uint8_t*, uint32_t) { return -3; }
void Kq7UpdateMovieFrameText(int) {}
