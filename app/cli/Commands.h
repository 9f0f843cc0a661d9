#pragma once

#include "exports/DocumentExport.h"
#include "library/speech/Transcription.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>

/// The commands, one group to a file; each returns the exit status and may throw
/// UsageError for arguments its Spec cannot judge.
namespace cli {

class Context;
struct CommandOptions;

/// The exit status of every command.
enum Status { success = 0, failed = 1, badUsage = 2 };

// Import.cpp
QCoro::Task<int> importFiles(Context &context);

// Transcripts.cpp
QCoro::Task<int> transcribe(Context &context);
QCoro::Task<int> transcript(Context &context);
/// Transcribes the recordings one after another as the window does, writing each job down
/// first so that a run cut short is resumed later; with resume, also the jobs the library
/// holds. Progress and failures on standard error; false when any failed.
QCoro::Task<bool> transcribeAll(Context &context, QList<Recording> recordings, bool resume = false);

// Reports.cpp
/// The kind of file `report` makes: --format, else the extension of --out, else plain
/// text. Throws UsageError for an unknown kind, and for PDF or ODT without --out.
DocumentExport::Format reportFormat(const CommandOptions &options);
QCoro::Task<int> report(Context &context);
QCoro::Task<int> ask(Context &context);

// Browse.cpp: read-only commands
int days(Context &context);
int list(Context &context);
int search(Context &context);

// Model.cpp
int model(Context &context);
int modelStatus(Context &context);
int modelRemove(Context &context);
int modelSource(Context &context);
int modelUse(Context &context);
QCoro::Task<int> modelInstall(Context &context);
/// The speech model this run transcribes with: the one --model names, else the user's choice.
/// Throws UsageError for a --model it does not know.
RecordingStore::SpeechModel speechModelFor(Context &context);
int words(Context &context);
int wordsList(Context &context);
int wordsAdd(Context &context);
int wordsRemove(Context &context);
/// Makes sure the speech model is installed before a transcription, with consent (--yes).
QCoro::Task<int> ensureSpeech(Context &context, bool importing);

} // namespace cli
