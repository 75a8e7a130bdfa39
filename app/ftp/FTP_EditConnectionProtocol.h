// What the connection editor tells the screen that opened it.
#pragma once

class FTP_EditConnectionProtocol
{
  public:
    virtual ~FTP_EditConnectionProtocol() = default;
    // The editor saved, cancelled or is about to disappear (one save calls this three times).
    virtual void finished() = 0;
};
