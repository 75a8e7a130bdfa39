// The stream logger.
// Placeholder: the reset of the power-on reset.
#pragma once

// When stream dumping is on, opens the next pair of video and audio dump files.
void Kq7ResetStreamLogger();
