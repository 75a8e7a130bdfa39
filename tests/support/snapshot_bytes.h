// Snapshots as plain bytes: the machine saved through a file and unzipped, or bytes zipped and loaded.
#pragma once

#include <string>

namespace snapshot_bytes
{

// Saves the machine as it is into the file at path; the snapshot's uncompressed bytes.
std::string Save(const std::string& path);
// Writes the bytes gzipped to the file at path and loads it; the reader's result. What the reader wrote to
// standard output goes to *output when given (it is captured either way).
int Load(const std::string& path, const std::string& bytes, std::string* output = nullptr);
// Loads the file at path as it is; as Load.
int LoadFile(const std::string& path, std::string* output = nullptr);

} // namespace snapshot_bytes
