// What the file options screen asks of the browser that opened it: open the entry, or delete it.
#pragma once

#include <memory>

#include "app/browsers/BrowserTableEntry.h"

class FileOptionsProtocol
{
  public:
    virtual ~FileOptionsProtocol() = default;
    virtual void openFile(const std::shared_ptr<BrowserTableEntry>& entry) = 0;
    virtual void deleteFile(const std::shared_ptr<BrowserTableEntry>& entry) = 0;
};
