// The S-DD1.
// Placeholder: the reset.
#pragma once

void Kq7SDD1Reset();
