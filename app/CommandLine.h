#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>

namespace cli {
class Context;
}

/// `norva <command> …`: the same library and the same Desk flows as the window, without
/// one. Runs on a QCoreApplication; the only difference to the window is the dialogs,
/// whose answers come from the command's options. The commands themselves are in app/cli/.
class CommandLine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandLine)

public:
    /// True when the arguments name a command or ask for help; otherwise the window opens.
    static bool wanted(int argc, char *argv[]);
    /// Runs the command and returns its exit status.
    static int main(int argc, char *argv[]);

    /// The arguments after the program's name. Needs a QCoreApplication.
    explicit CommandLine(QStringList arguments, QObject *parent = nullptr);
    ~CommandLine() override;

    /// Runs the command; never throws.
    QCoro::Task<int> execute();

private:
    /// Parses the arguments and runs the command's row of the table.
    QCoro::Task<int> dispatch();

    std::unique_ptr<cli::Context> m_context;
};
