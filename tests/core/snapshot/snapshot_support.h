// Helpers of the snapshot tests: snapshots as plain bytes, their blocks, and a fingerprint of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gzip.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"

namespace snapshot_test
{

// One block of an uncompressed snapshot, as a reader written here finds it.
struct Block
{
    std::string name;
    size_t header = 0;  // offset of its 11-byte header
    size_t payload = 0; // offset of its payload
    size_t length = 0;
};

// The blocks after the 14-byte header line; fails the calling test when the framing is broken.
std::vector<Block> ParseBlocks(const std::string& bytes);
const Block* FindBlock(const std::vector<Block>& blocks, const std::string& name);
const Block* FindBlock(std::vector<Block>&& blocks, const std::string& name) = delete; // would dangle
// A block header with the short length form.
std::string BlockHeader(const std::string& name, size_t length);
// The snapshot without one block, or with one block's payload replaced.
std::string WithoutBlock(const std::string& bytes, const std::string& name);
std::string WithPayload(const std::string& bytes, const std::string& name, const std::string& payload);


// Every record and memory area of the machine, byte for byte.
std::vector<uint8_t> MachineFingerprint();

// A machine (the test map and table) with a private home folder, which saves and loads snapshots as bytes.
class SnapshotMachine : public machine_test::Machine
{
  protected:
    TempHome home;

    void SetUp() override;
    void TearDown() override;

    // The uncompressed snapshot of the machine as it is.
    std::string Save();
    // Loads uncompressed snapshot bytes (gzipped first); the reader's result. What the reader wrote to
    // standard output goes to output.
    int Load(const std::string& bytes);
    // Loads compressed bytes as they are.
    int LoadCompressed(const std::string& compressed);
    std::string output;
    std::string FilePath(const std::string& name) const { return home.Path() + "/" + name; }
};

} // namespace snapshot_test
