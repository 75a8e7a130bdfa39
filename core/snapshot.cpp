// Placeholder for the snapshots: no safety snapshot is written, and no file is saved or loaded.
#include "core/snapshot.h"

void Kq7CheckOopsTimer(int) {}
int Kq7SaveSnapshotFile(const std::string&) { return 0; }
int Kq7LoadSnapshotFile(const std::string&) { return 0; }
