/*
 * Makes both base-class operations throw, so a loader must override whichever ones are called.
 */
#include "app/FileLoader.h"

void FileLoader::BeginLoading(Finished, Progress, Failed)
{
    throw MethodNotImplemented("Cannot call 'BeginLoading' method of base class");
}

void FileLoader::cancel() { throw MethodNotImplemented("Cannot call 'cancel' method of base class"); }
