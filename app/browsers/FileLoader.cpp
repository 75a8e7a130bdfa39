/*
 * Supplies the base loader's throwing start and cancel operations and its check for an existing
 * local file.
 */
#include "app/browsers/FileLoader.h"

#include <sys/stat.h>

void FileLoader::BeginLoading(Finished, Progress, Failed)
{
    throw MethodNotImplemented("Cannot call 'BeginLoading' method of base class");
}

void FileLoader::cancel() { throw MethodNotImplemented("Cannot call 'cancel' method of base class"); }

bool FileLoader::tempFileIsCached() const
{
    struct stat info;
    // stat follows links, so a link to a regular file counts.
    return !tempFile_.empty() && stat(tempFile_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
