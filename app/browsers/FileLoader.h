// File loaders: bring one file of a browser's listing to a local path and say when it is there. The browser
// that makes a loader names the local file (`tempFile`) before the loader is started; the viewer or the file
// options screen starts it and may cancel it at any time, also after it has finished.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// What an abstract operation of a base class throws when it is called.
class MethodNotImplemented : public std::logic_error
{
  public:
    using std::logic_error::logic_error;
};

class FileLoader
{
  public:
    // The local path of the loaded file.
    using Finished = std::function<void(const std::string& path)>;
    // A fraction from 0 to 1.
    using Progress = std::function<void(float fraction)>;
    // The load ended in failure; the reason is for the log.
    using Failed = std::function<void(const std::string& reason)>;

    virtual ~FileLoader() = default;

    // The local file: for a local file the file itself, for a remote one its cache path.
    const std::string& tempFile() const { return tempFile_; }
    void setTempFile(std::string path) { tempFile_ = std::move(path); }

    // Starts loading. Exactly one of finished and failed is called, once, on the main thread (unless the load
    // is cancelled first, after which neither is); progress any number of times before it.
    virtual void BeginLoading(Finished finished, Progress progress, Failed failed = {});
    // Stops a load under way; harmless after the load has ended.
    virtual void cancel();

  protected:
    // Whether a regular file is there under tempFile (anything else under the name is not handed to a viewer).
    bool tempFileIsCached() const;

  private:
    std::string tempFile_;
};
