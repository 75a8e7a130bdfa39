#include "platform/services/external_programs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace tb
{
namespace
{
std::shared_ptr<ExternalPrograms>& Slot()
{
    static std::shared_ptr<ExternalPrograms> slot;
    return slot;
}
} // namespace

ExternalPrograms& ExternalPrograms::shared()
{
    auto& slot = Slot();
    if (!slot)
        slot = std::make_shared<DesktopPrograms>();
    return *slot;
}

void ExternalPrograms::setShared(std::shared_ptr<ExternalPrograms> programs) { Slot() = std::move(programs); }

bool DesktopPrograms::openUrl(const std::string& url)
{
    QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
    QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "https" && scheme != "http" && scheme != "mailto"))
        return false;
    if (QDesktopServices::openUrl(u))
        return true;
    // Platforms without desktop services (offscreen, minimal) still have the desktop's opener.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {u.toString(QUrl::FullyEncoded)});
}

ProgramResult DesktopPrograms::runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                          int timeoutMs)
{
    ProgramResult result;
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    if (!process.waitForFinished(timeoutMs))
    {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    else if (process.exitStatus() == QProcess::CrashExit)
        result.crashed = true;
    else
        result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

} // namespace tb
