/*
 * Finishes inside the call, with the path already held.
 */
#include "app/browsers/FileSystemFileLoader.h"

void FileSystemFileLoader::BeginLoading(Finished finished, Progress, Failed)
{
    if (finished)
        finished(tempFile());
}
