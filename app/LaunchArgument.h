// What the program does with the argument it was started with (the desktop's launch URL): a cartridge image
// starts the emulator screen over the connection list, a folder opens in the local browser, another file in
// the viewer of its extension; anything else is an opened URL.
#pragma once

#include <string>

class AppDelegate;

// Called once the connection list is shown. True when the argument was taken (an opened URL always is).
bool OpenLaunchArgument(AppDelegate& app, const std::string& argument);
