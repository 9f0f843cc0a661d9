#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class Desk;
class HeadlessDialogs;
struct ServiceModel;
struct Recording;
namespace cli {
struct CommandOptions;
}

/// `norva <command> …`: the same library and the same Desk flows as the window, without
/// one. Runs on a QCoreApplication; the only difference to the window is the dialogs,
/// whose answers come from the command's options.
class CommandLine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandLine)

public:
    enum Status { success = 0, failed = 1, badUsage = 2 };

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
    QCoro::Task<int> dispatch();
    QCoro::Task<int> importFiles();
    int days();
    int search();
    int list();
    QCoro::Task<int> transcribe();
    QCoro::Task<int> transcript();
    QCoro::Task<int> report();
    QCoro::Task<int> ask();
    QCoro::Task<int> model();
    int modelStatus();
    int modelRemove();
    int modelSource();
    QCoro::Task<int> modelInstall();

    /// Makes sure the speech model is installed before a transcription, with consent.
    QCoro::Task<int> ensureSpeech(bool consent, bool importing);
    QCoro::Task<int> install(QList<ServiceModel> models);
    /// Waits for the background excerpt report that a reload started after `before`.
    QCoro::Task<> settle(int before);
    bool excerptPending() const;
    /// Prints the Desk's error, if any, and clears it; true when there was one.
    bool reportError();
    /// The library's recordings; damaged records are skipped and told of once.
    QList<Recording> loadLibrary();

    QStringList m_arguments;
    std::unique_ptr<cli::CommandOptions> m_options; ///< of the command being run, parsed before any work
    std::unique_ptr<HeadlessDialogs> m_dialogs;
    std::unique_ptr<Desk> m_desk;
    int m_settled = 0;
    bool m_toldSkipped = false;
};
