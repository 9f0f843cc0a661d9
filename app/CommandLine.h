#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>

namespace cli {
class Context;
}
class Clock;
class Preferences;
struct Locations;

/// `norva <command> …`: the same library and the same flows as the window, without one.
/// Runs on a QCoreApplication (a QGuiApplication on the offscreen platform for the
/// commands that lay out documents, so no display is needed); the commands call the flows of desk/ directly and print what
/// they return, and the consent question is answered from the options. The commands
/// themselves are in app/cli/.
class CommandLine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandLine)

public:
    /// True when the arguments name a command or ask for help; otherwise the window opens.
    static bool wanted(int argc, char *argv[]);
    /// Whether the command makes a document that needs fonts (a PDF or ODT report).
    static bool makesDocuments(const QStringList &arguments);
    /// Runs the command and returns its exit status.
    static int main(int argc, char *argv[]);

    /// The arguments after the program's name, the library's locations, the user's
    /// preferences and the clock, which outlive the command line. Needs a QCoreApplication.
    CommandLine(QStringList arguments, Locations locations, Preferences &preferences, const Clock &clock,
                QObject *parent = nullptr);
    ~CommandLine() override;

    /// Runs the command; never throws.
    QCoro::Task<int> execute();

private:
    /// Parses the arguments and runs the command's row of the table.
    QCoro::Task<int> dispatch();

    std::unique_ptr<cli::Context> m_context;
};
