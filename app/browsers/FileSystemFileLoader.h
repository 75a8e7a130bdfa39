// The loader of a file that is on this machine already: it is there at once, under its own path.
#pragma once

#include "app/browsers/FileLoader.h"

// A file that is on this machine already: it is there at once.
class FileSystemFileLoader : public FileLoader
{
  public:
    // Calls finished with tempFile before it returns; never reports progress.
    void BeginLoading(Finished finished, Progress progress, Failed failed = {}) override;
    void cancel() override {}
};
