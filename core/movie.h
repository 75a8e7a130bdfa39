// Input movies.
// Placeholder: the stop of the cartridge set-up.
#pragma once

// Ends playback or recording; 0 when no movie is active.
int Kq7StopMovie(int quiet);
