// The Super FX's snapshot block "SFX": its field table over the GSU record and the hooks the block table
// calls (the record's own base before coding, the check of a decoded copy, the post-load).
#pragma once

#include <array>

#include "core/snapshot.h"

extern const std::array<SnapshotField, 79> SnapshotFields_SFX;

// Points the record's base at itself, so that the source and destination selections travel as offsets.
void Kq7SuperFXSnapshotPrepare(void* record);
// The decoded copy of the block is acceptable.
bool Kq7SuperFXSnapshotCheck(const SnapshotLoad& load);
// After the machine blocks are restored.
void Kq7SuperFXSnapshotPostLoad(const SnapshotLoad& load);
