/*
 * Runs an external converter on one file and collects its output while enforcing limits on time,
 * memory and output size. It blocks the calling thread until the child ends or is stopped. Setup
 * problems return early with a failure sentence; after that, a polling loop gathers output and the
 * outcome is decided from why the loop ended.
 */
#include "platform/services/converter_runner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>
#include <sys/resource.h>

#include "platform/services/temporary_directory.h"

namespace tb
{

ConversionResult runConverter(const std::string& tool, const std::vector<std::string>& arguments,
                              const std::string& localPath, const ConverterLimits& limits)
{
    ConversionResult result;
    const QString name = QString::fromStdString(tool);
    // A name with a slash is used as a path; otherwise PATH is searched, and an empty result means
    // not found.
    const QString program = name.contains('/') ? name : QStandardPaths::findExecutable(name);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
    {
        result.failure = tool + " is not installed.";
        return result;
    }
    std::optional<std::string> temporary = temporaryDirectory();
    if (!temporary)
    {
        result.failure = "There is no private folder to run " + tool + " in.";
        return result;
    }
    // Declared before process and so destroyed after it: the folder is removed once the QProcess
    // is gone. The name is appended without a separator, so the temporary path has to end in one.
    QTemporaryDir folder(QString::fromStdString(*temporary) + "convert-XXXXXX");
    if (!folder.isValid())
    {
        result.failure = "The working folder for " + tool + " could not be made.";
        return result;
    }

    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    // Made absolute because the child runs in another directory, where a relative path would not
    // resolve.
    args << QFileInfo(QString::fromStdString(localPath)).absoluteFilePath();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANG", "C.UTF-8");
    environment.insert("LC_ALL", "C.UTF-8");

    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    // A tool that reads standard input gets end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    const rlim_t cpu = rlim_t(limits.cpuSeconds);
    const rlim_t space = rlim_t(limits.addressSpaceBytes);
    // In the child, between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([cpu, space] {
        // Soft and hard limits are equal, so an unprivileged child cannot raise them again.
        struct rlimit cpuLimit = {cpu, cpu};
        setrlimit(RLIMIT_CPU, &cpuLimit);
        struct rlimit spaceLimit = {space, space};
        setrlimit(RLIMIT_AS, &spaceLimit);
    });
    process.start();
    if (!process.waitForStarted(limits.wallClockMs))
    {
        result.failure = tool + " could not be started: " + process.errorString().toStdString() + ".";
        return result;
    }

    QElapsedTimer clock;
    clock.start();
    QByteArray output, errors;
    bool timedOut = false;
    for (;;)
    {
        // Taken before the reads below, so the last round still collects what the child wrote just
        // before ending. The 50 ms wait also sets how often the limits are checked.
        const bool finished = process.state() == QProcess::NotRunning || process.waitForFinished(50);
        output += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        // Keeps the first 4096 bytes of errors; the rest is read and dropped so it does not pile
        // up.
        if (errors.size() < 4096)
            errors += err.left(4096 - errors.size());
        if (output.size() >= qsizetype(limits.outputCapBytes))
        {
            output.truncate(qsizetype(limits.outputCapBytes));
            result.outputCut = true;
            break;
        }
        if (finished)
            break;
        if (clock.elapsed() > limits.wallClockMs)
        {
            timedOut = true;
            break;
        }
    }
    if (process.state() != QProcess::NotRunning)
    {
        process.kill();
        process.waitForFinished(2000);
    }
    result.output = output.toStdString();
    // The cap and the timeout are tested first, because killing the child also leaves a CrashExit
    // status.
    if (result.outputCut)
        result.ok = true;
    else if (timedOut)
        result.failure = tool + " took too long and was stopped.";
    else if (process.exitStatus() == QProcess::CrashExit)
        result.failure = tool + " ended abnormally (a signal or a limit).";
    else if (process.exitCode() != 0)
    {
        QString first = QString::fromUtf8(errors).section('\n', 0, 0).trimmed();
        result.failure = tool + " failed with status " + std::to_string(process.exitCode()) +
                         (first.isEmpty() ? std::string(".") : ": " + first.left(200).toStdString());
    }
    else
        result.ok = true;
    return result;
}

} // namespace tb
