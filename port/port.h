// The port layer: what the core asks of its host (messages, file names and folders, battery RAM,
// snapshot streams, the save delegate) and the hooks this port answers with fixed values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

#include "port/folders.h"

// Message sink: writes the text and a newline to standard output. Kind 3 is information, 4 an error.
void HJPrintMessage(int type, int number, const char* text);
inline void HJPrintMessage(int type, int number, const std::string& text) { HJPrintMessage(type, number, text.c_str()); }

// Paths
struct HJPathParts
{
    std::string drive; // always empty
    std::string directory;
    std::string name;
    std::string extension; // without its dot
};
HJPathParts HJSplitPath(std::string_view path);
std::string HJJoinPath(std::string_view drive, std::string_view directory, std::string_view name,
                       std::string_view extension);
// The last path component of path, with every byte below 32 or above 126 made "_".
std::string HJSafeBaseName(std::string_view path);

// The longest path the port accepts; longer ones are refused, never truncated.
constexpr size_t kHJMaxPath = folders::kMaxPath;

// Per-user folders: $TALLOWBOX_HOME/{data,cache,config} when set, else the XDG folders (port/folders.h).
// Each is created (mode 0700) or checked on first use; an empty result means it could not be made or was
// refused.
std::string HJDataFolder();
std::string HJCacheFolder();
std::string HJConfigFolder();

// File types the core asks folders for.
enum HJFileType : int
{
    HJFileTypeROM = 3,
    HJFileTypeSRAM = 4, // battery RAM and clock files
    HJFileTypeSnapshot = 5,
    HJFileTypeScreenshot = 6,
    HJFileTypeSPC = 7,
    HJFileTypeCheat = 8,
    HJFileTypePatch = 9,
    HJFileTypeBIOS = 10,
    HJFileTypeLog = 11,
};

// The folder for a file type, without a trailing "/"; empty when it cannot be made.
std::string HJDirectoryForFileType(int type);
// The name a cartridge image's battery RAM, clock file and save states go by: the ROM file's name without
// its folder and extension, "-", and the image's CRC-32 as the loader computes it (Memory.CRC32) in eight
// lower-case hex digits ("likemario-1a2b3c4d"). Two different images never share it, whatever their file
// names; the same image gets it at every load.
std::string HJImageName(std::string_view romPath, uint32_t checksum);
// The full path of the loaded ROM's companion file with another extension (".srm", ".rtc", ".cht",
// ".ips" ...), in the folder that extension's files live in: battery RAM and clock files (".srm", ".rtc")
// by the image's name (HJImageName), the others by the ROM file's name. Empty when the path would be too
// long.
std::string HJRomFileNameWithExtension(std::string_view extension);
// The battery-RAM file of the loaded ROM, by its image's name.
std::string HJSramFileName(std::string_view extension);
// A fresh numbered file name for a dump with this extension.
std::string HJNumberedFileName(std::string_view extension);

// The ROM file the run entry opens for path: path itself when it is absolute or no ROM folder is set, else the
// ROM folder, "/" and path. Empty for an empty path or one that would be too long.
std::string HJResolveRomPath(std::string_view path);

// False (and the folder unchanged) when the path is too long.
bool HJSetRomFolder(std::string_view path);
bool HJSetSramFolder(std::string_view path);

// Battery RAM of the loaded cartridge, in the battery-RAM folder. Before the load, a battery-RAM or clock
// file that earlier versions named after the ROM file alone ("Game.srm") becomes this image's when the image
// has none of its own yet and uses such a file (it is renamed, so that no other image takes it too).
void HJSaveSram();
void HJLoadSram();
void HJAutoSaveSram();

// gzip streams of the snapshot format; 1 when opened.
int HJOpenSnapshotStream(const std::string& path, int reading, gzFile* stream);
// Closes the stream; a stream written to replaces its file only now, and only when every write and the close
// went well (1).
int HJCloseSnapshotStream(gzFile stream);

// The running state, handed to the save delegate (port/frames.h) on the calling thread.
void HJLoadRunningState(const std::string& path);
void HJSaveRunningState(const std::string& path);

// Hooks this port answers with fixed values.
int HJExitEmulator(int code);
const char* HJPromptForString(const char* message);
int HJExecutePortCommand(int command);
const char* HJChooseFreezeFileName(int reading);
const char* HJChooseMovieFileName(int reading);
int HJReadButtonState(uint32_t id, uint8_t* pressed);
int HJReadPointerPosition(uint32_t id, int16_t* x, int16_t* y);
int HJReadAxisValue(uint32_t id, int16_t* value);
// The sound-channel commands: channel 0-7 toggles one voice, 8 turns them all on.
void HJToggleSoundChannel(int channel);

// The sound switch (the user default "Sound"). The sound unit reads it once, when it opens its output:
// while it is off the sound unit stays muted for the whole run.
void HJSetSoundEnabled(int flag);
int HJIsSoundEnabled();

// Frame hand-off and pacing (called by the core on the emulation thread; port/frames.h has the rest).
// Ends every frame: sleeps away any lead over the frame time and decides whether the next frame is drawn.
void HJPaceFrame();
// At the start of a drawn frame: takes up the buffer the front end handed; 0 (the frame is not drawn) while
// the previous frame's flip is still pending.
int HJPrepareFrame();
// A frame's picture is complete: a flip to it is requested from the main thread.
void HJFrameFinished(int width, int height);
// The end of the first field of an interlaced pair.
int HJInterlaceFieldFinished(int width, int height);
// A displayed frame whose palette changed ends; the core restores CGRAM colour 0 after it.
int HJApplyPalette(int value);
// A displayed frame ends while Settings.TakeScreenshot is set.
int HJTakeScreenshot(int width, int height);

// Clears Settings and fills the values every game starts with; frameSkip is kAutomaticFrameSkip (200) or a
// fixed count. Also clears the main CPU's flag word.
void HJPrepareSettings(uint32_t frameSkip);
