// The folders of the ROM browser: the documents folder (the ROM files, their battery RAM, and an "Inbox"
// of files handed over by other programs) and the application-support folder, both in the data folder.
// Each is created on first use; an empty result means it could not be made.
#pragma once

#include <string>

std::string KPDocumentsFolder();
std::string KPApplicationSupportFolder();
