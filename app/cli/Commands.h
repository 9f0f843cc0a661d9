#pragma once

#include "app/cli/Options.h"
#include "exports/DocumentExport.h"
#include "library/speech/Transcription.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>

/// The commands, one group to a file; each file makes the Specs of its commands, with what
/// runs them, and specs() lists them in the overview's order.
namespace cli {

struct CommandOptions;

/// The exit status of every command.
enum Status { success = 0, failed = 1, badUsage = 2 };

/// A command that has done its work when it returns, as a Handler.
template<int (*run)(Context &)>
QCoro::Task<int> atOnce(Context &context)
{
    co_return run(context);
}

// Import.cpp
Spec importCommand();

// Record.cpp
Spec recordCommand();

// Transcripts.cpp
Spec transcribeCommand();
Spec transcriptCommand();
/// Transcribes the recordings one after another as the window does, writing each job down
/// first so that a run cut short is resumed later; with resume, also the jobs the library
/// holds. Progress and failures on standard error; false when any failed.
QCoro::Task<bool> transcribeAll(Context &context, QList<Recording> recordings, bool resume = false);

// Reports.cpp
Spec reportCommand();
Spec askCommand();
/// The kind of file `report` makes: --format, else the extension of --out, else plain
/// text. Throws UsageError for an unknown kind, and for PDF or ODT without --out.
DocumentExport::Format reportFormat(const CommandOptions &options);

// Browse.cpp: read-only commands
Spec daysCommand();
Spec listCommand();
Spec searchCommand();

// Model.cpp: model and its sub-commands
QList<Spec> modelCommands();
/// The speech model this run transcribes with: the one --model names, else the user's choice.
/// Throws UsageError for a --model it does not know.
RecordingStore::SpeechModel speechModelFor(Context &context);
/// Makes sure the speech model is installed before a transcription, with consent (--yes).
QCoro::Task<int> ensureSpeech(Context &context, bool importing);

// Words.cpp: words and its sub-commands
QList<Spec> wordsCommands();

} // namespace cli
