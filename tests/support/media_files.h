// Media files made at test time with Debian's ffmpeg (bit-exact output):
//   tone.mp3     3 s of 440 Hz, constant 128 kbit/s
//   movie.mp4    H.264 + AAC       } 2 s at 160 x 120 and 10 fps: the first second solid red, the second
//   movie.avi    MPEG-4 Part 2 + MP3 } solid blue, a 440 Hz tone throughout
//   movie.mov    H.264 + AAC       }
//   random.mp3, random.mp4: 64 KiB of seeded random bytes
#pragma once

#include <string>

// Makes the named file in the folder unless it is there; its path, or "" when the name is unknown or
// ffmpeg failed.
std::string MakeMediaFile(const std::string& folder, const std::string& name);
