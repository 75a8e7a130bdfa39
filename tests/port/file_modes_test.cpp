// Every kind of file the emulator writes is private (mode 0600) whatever the umask, new or written over one
// an earlier version left open to others: save states, battery RAM, clock files, sound dumps, movies and the
// stream logs.
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/apu/sound_state.h"
#include "core/cart/memmap.h"
#include "core/cart/sram.h"
#include "core/logger.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"

namespace
{

// Adds to the machine fixture what the writers need: a sound unit, a ROM path to derive file names
// from and a battery RAM size. The umask belongs to the whole process, so it is saved here and put
// back in TearDown.
class FileModes : public machine_test::Machine
{
  protected:
    void SetUp() override
    {
        // The sound unit is created before the base SetUp and destroyed after the base TearDown,
        // so it exists for the machine's whole life.
        ASSERT_EQ(Kq7CreateAPU(), 1);
        Kq7OpenSoundOutput(2132, 0);
        Machine::SetUp();
        std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", (home.Path() + "/roms/Game.smc").c_str());
        Memory.SRAMSizeCode = 3;
        // umask can only be read by setting it, hence the throwaway 0; each case sets its own mask
        // later.
        savedMask = umask(0);
    }
    void TearDown() override
    {
        umask(savedMask);
        Settings.DumpStreams = 0;
        Memory.SRAMSizeCode = 0;
        Memory.ROMPath[0] = '\0';
        Machine::TearDown();
        Kq7DestroyAPU();
    }
    // Keeps the permission bits along with setuid, setgid and sticky, so a match with 0600 rules
    // those out too. If stat fails, the zeroed struct gives mode 0.
    static mode_t ModeOf(const std::string& path)
    {
        struct stat st{};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    TempHome home;
    mode_t savedMask = 0;
};

TEST_F(FileModes, EveryKindOfWrittenFileIsPrivate)
{
    const std::string data = home.Path() + "/data";
    struct Kind
    {
        const char* what;
        std::function<std::string()> write; // writes the file, gives its path
    };
    const Kind kinds[] = {
        {"save state",
         [&] {
             const std::string path = HJDirectoryForFileType(HJFileTypeSnapshot) + "/Game.000.frz";
             EXPECT_EQ(Kq7SaveSnapshotFile(path), 1);
             return path;
         }},
        {"battery RAM",
         [&] {
             HJSaveSram();
             return HJSramFileName(".srm");
         }},
        {"clock file",
         [&] {
             EXPECT_EQ(Kq7SaveClockFile(), 1);
             return HJRomFileNameWithExtension(".rtc");
         }},
        {"sound dump",
         [&] {
             const std::string path = HJDirectoryForFileType(HJFileTypeSPC) + "/Game.000.spc";
             EXPECT_EQ(Kq7WriteSPCFile(path), 1);
             return path;
         }},
        {"movie",
         [&] {
             const std::string path = data + "/Game.kzq";
             EXPECT_EQ(Kq7StartMovieRecording(path, 1, 0, nullptr, 0), MovieOK);
             Kq7StopMovie(1);
             return path;
         }},
        {"stream log",
         [&] {
             Settings.DumpStreams = 1;
             // Back to 0 for each write, so that the log is videostream0.dat both times and the
             // second write meets the existing file.
             StreamLogger.FileNumber = 0;
             Kq7ResetStreamLogger();
             Kq7CloseStreamLogger();
             Settings.DumpStreams = 0;
             return HJDirectoryForFileType(HJFileTypeLog) + "/videostream0.dat";
         }},
    };
    // Neither mask would give 0600 by itself: a file created with the usual 0666 ends as 0644
    // under 022 and stays 0666 under 000.
    for (mode_t mask : {022, 000})
        for (const Kind& kind : kinds)
        {
            char umaskText[8];
            std::snprintf(umaskText, sizeof umaskText, "%03o", static_cast<unsigned>(mask));
            SCOPED_TRACE(std::string(kind.what) + ", umask " + umaskText);
            umask(mask);
            auto quietly = [&] {
                CaptureOutput quiet; // the core's messages
                return kind.write();
            };
            const std::string path = quietly();
            EXPECT_EQ(ModeOf(path), 0600u);
            // Written again over a file an earlier version left readable by all.
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
            // The path is not needed again, since each writer uses the same name on every call.
            // Truncating the old file in place would keep its 0644 and fail the check below.
            quietly();
            EXPECT_EQ(ModeOf(path), 0600u);
        }
}

} // namespace
