// Snapshots.
// Placeholder: the safety-snapshot timer of the machine resets, and the file save and load the controls call.
#pragma once

#include <string>

// With suppress 0, writes the safety snapshot when one is due; then records the time of the last save.
void Kq7CheckOopsTimer(int suppress);
// 1 on success, 0 on failure.
int Kq7SaveSnapshotFile(const std::string& path);
int Kq7LoadSnapshotFile(const std::string& path);
