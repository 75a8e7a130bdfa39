// The tallowbox executable: given an empty argument or too many it says what to pass; with a ROM it plays it
// until it is asked to quit, by an interrupt or a termination request as by closing its window, and saves the
// battery RAM first. (Without an argument it shows the connection list: tests/app.)
#include <QProcess>
#include <csignal>
#include <filesystem>

#include "tests/frontend/screen_fixture.h"

namespace screen_test
{
namespace
{

constexpr int kWaitMs = static_cast<int>(std::chrono::milliseconds(kEventWait).count());

class ExecutableTest : public ScreenTest
{
  protected:
    // Starts the program on a ROM and returns once the cartridge is loaded.
    void Start(const std::string& rom)
    {
        program.setProgram(TALLOWBOX);
        program.setArguments({QString::fromStdString(rom)});
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
        QByteArray output;
        while (!output.contains("checksum") && program.waitForReadyRead(kWaitMs))
            output += program.readAll();
        ASSERT_TRUE(output.contains("checksum")) << output.toStdString();
    }

    QProcess program;
};

TEST_F(ExecutableTest, WithAnEmptyArgumentOrTooManyItSaysWhatToPass)
{
    for (const QStringList& arguments : {QStringList{""}, QStringList{"a.smc", "b.smc"}})
    {
        QProcess p;
        p.start(TALLOWBOX, arguments);
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().startsWith("usage: tallowbox [ROM | FOLDER | FILE | URL]"));
    }
}

TEST_F(ExecutableTest, AnInterruptOrATerminationQuitsAfterTheGameHasSavedItsBatteryRAM)
{
    const std::string rom = BatteryCartridge("roms/homebrew/sdk-examples/sram.sfc", "battery.sfc");
    for (int signal : {SIGINT, SIGTERM})
    {
        std::filesystem::remove(SramFile("battery"));
        Start(rom);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "still running after signal " << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        EXPECT_EQ(std::filesystem::file_size(SramFile("battery")), 0x2000u) << signal;
    }
}

} // namespace
} // namespace screen_test
