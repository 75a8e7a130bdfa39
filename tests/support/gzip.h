// gzip streams made and read in memory, for tests that build or inspect compressed files.
#pragma once

#include <string>

// The bytes as one gzip stream (fails the calling test if zlib refuses).
std::string Gzip(const std::string& bytes);
// The bytes of a whole gzip stream (fails the calling test unless the stream ends properly).
std::string Gunzip(const std::string& compressed);
