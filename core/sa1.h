// The SA-1 coprocessor.
// Placeholder: the calls the machine core makes.
#pragma once

void Kq7SA1Reset();
// Runs the SA-1 for the time that passed; called after every main-CPU instruction.
void Kq7SA1RunSlice();
