/*
 * Opens web and mail addresses and runs other programs, either blocking or with a callback.
 * Callers reach the shared instance through ExternalPrograms::shared, which setShared can replace.
 * The base class's asynchronous methods just call the blocking ones, while DesktopPrograms
 * overrides them with Watch, which follows a QProcess through its signals and a timer. Watch needs
 * a running event loop to deliver its answer.
 */
#include "platform/services/external_programs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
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

// The URL when it may be handed on (web and mail addresses only); an invalid one otherwise.
QUrl Allowed(const std::string& url)
{
    QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
    QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "https" && scheme != "http" && scheme != "mailto"))
        return {};
    return u;
}

QStringList Arguments(const std::vector<std::string>& arguments)
{
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    return args;
}

// Starts a program on the main thread's event loop without waiting. ended hears once: when it ends, when it
// cannot start, or at limitMs, where it is killed (killAtLimit) or left running (timedOut set, nothing else).
// Without capture its output goes where ours goes.
void Watch(const QString& program, const QStringList& arguments, bool capture, int limitMs, bool killAtLimit,
           std::function<void(const ProgramResult&)> ended)
{
    // Held by shared_ptr so that the copies of tell in the handlers below share one callback and
    // can see that it has been used.
    auto answer = std::make_shared<std::function<void(const ProgramResult&)>>(std::move(ended));
    auto tell = [answer](const ProgramResult& result) {
        if (!*answer)
            return;
        // Moved out and cleared before the call, so a second tell made from inside the callback
        // finds nothing to run.
        std::function<void(const ProgramResult&)> once = std::move(*answer);
        *answer = nullptr;
        once(result);
    };
    auto killed = std::make_shared<bool>(false);
    // Has no parent and outlives this function; the finished and errorOccurred handlers delete it.
    // They use deleteLater because they run inside the object's own signals.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!capture)
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell, killed, capture](int code, QProcess::ExitStatus status) {
                         ProgramResult result;
                         result.started = true;
                         result.timedOut = *killed;
                         // A killed process also reports CrashExit, so one stopped at the limit is
                         // marked timedOut and not crashed.
                         if (!*killed && status == QProcess::CrashExit)
                             result.crashed = true;
                         else if (!*killed)
                             result.exitCode = code;
                         if (capture)
                         {
                             result.output = process->readAllStandardOutput().toStdString();
                             result.errors = process->readAllStandardError().toStdString();
                         }
                         tell(result);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        // A failed start is not followed by finished, so it is answered and cleaned up here. Other
        // errors are left to the finished handler.
        if (error != QProcess::FailedToStart)
            return;
        tell(ProgramResult{});
        process->deleteLater();
    });
    // With process as the context object, the timer is dropped if the process object is deleted
    // first.
    QTimer::singleShot(limitMs, process, [process, tell, killed, killAtLimit] {
        if (process->state() == QProcess::NotRunning)
            return;
        if (killAtLimit)
        {
            *killed = true;
            process->kill(); // finished follows
            return;
        }
        // The caller is answered now while the program goes on; when it ends, finished still
        // deletes the object and its tell does nothing.
        ProgramResult result;
        result.started = true;
        result.timedOut = true;
        tell(result);
    });
    process->start();
}
} // namespace

ExternalPrograms& ExternalPrograms::shared()
{
    // Created on first use, and again after setShared(nullptr). A reference from here must not be
    // kept across setShared, which may release the object.
    auto& slot = Slot();
    if (!slot)
        slot = std::make_shared<DesktopPrograms>();
    return *slot;
}

void ExternalPrograms::setShared(std::shared_ptr<ExternalPrograms> programs) { Slot() = std::move(programs); }

// Calls taken before returning, so callers cannot count on the answer coming later.
void ExternalPrograms::openUrlAsync(const std::string& url, std::function<void(bool)> taken) { taken(openUrl(url)); }

void ExternalPrograms::runProgramAsync(const std::string& program, const std::vector<std::string>& arguments,
                                       int timeoutMs, std::function<void(const ProgramResult&)> ended)
{
    ended(runProgram(program, arguments, timeoutMs));
}

bool DesktopPrograms::openUrl(const std::string& url)
{
    QUrl u = Allowed(url);
    if (!u.isValid())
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
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(Arguments(arguments));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // The timeout applies to the start and again to the run, and a killed program gets up to 1000
    // ms more to end. With a timeoutMs of 5000, the call can block for about 11 s.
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
    // Read after a kill too, so a timed-out program's output up to then is returned.
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

void DesktopPrograms::openUrlAsync(const std::string& url, std::function<void(bool)> taken)
{
    QUrl u = Allowed(url);
    if (!u.isValid())
        return taken(false);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return taken(QDesktopServices::openUrl(u));
    // An opener still running at the limit counts as success, since some stay alive with the
    // program they launched. Exit code 0 gives true, exit code 3 or a crash gives false, and so
    // does a failed start.
    Watch(opener, {u.toString(QUrl::FullyEncoded)}, false, kOpenerAnswerMs, false,
          [taken](const ProgramResult& r) { taken(r.started && (r.timedOut || (!r.crashed && r.exitCode == 0))); });
}

void DesktopPrograms::runProgramAsync(const std::string& program, const std::vector<std::string>& arguments,
                                      int timeoutMs, std::function<void(const ProgramResult&)> ended)
{
    // Unlike the opener, the program has its output captured and is killed at the limit.
    Watch(QString::fromStdString(program), Arguments(arguments), true, timeoutMs, true, std::move(ended));
}

} // namespace tb
