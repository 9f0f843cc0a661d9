#pragma once

#include <QCoroTask>

/// The commands, one group to a file; each returns the exit status and may throw
/// UsageError for arguments its Spec cannot judge.
namespace cli {

class Context;

/// The exit status of every command.
enum Status { success = 0, failed = 1, badUsage = 2 };

// Import.cpp
QCoro::Task<int> importFiles(Context &context);

// Transcripts.cpp
QCoro::Task<int> transcribe(Context &context);
QCoro::Task<int> transcript(Context &context);

// Reports.cpp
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
QCoro::Task<int> modelInstall(Context &context);
/// Makes sure the speech model is installed before a transcription, with consent.
QCoro::Task<int> ensureSpeech(bool consent, bool importing);

} // namespace cli
