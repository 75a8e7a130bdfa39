// Placeholder for the movies: none is ever active.
#include "core/movie.h"

int Kq7StopMovie(int) { return 0; }
