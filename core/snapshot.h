// Snapshots.
// Placeholder: the safety-snapshot timer of the machine resets.
#pragma once

// With suppress 0, writes the safety snapshot when one is due; then records the time of the last save.
void Kq7CheckOopsTimer(int suppress);
