/*
 * Collects the files for the import panel and keeps what is known of each in step with the list.
 * Both ways of adding files end in setImports, whose signal starts checkImports; the results come
 * back later and replace the provisional ones.
 */
#include "desk/parts/ImportSheet.h"

#include "desk/parts/Assign.h"

#include <QCoroFuture>
#include <QPointer>

ImportSheet::ImportSheet(Dialogs &dialogs, QString library, std::shared_ptr<Catalogue> catalogue, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_library(std::move(library))
    , m_catalogue(std::move(catalogue))
{
    // Tied to the signal, so an equal list starts no second check.
    connect(this, &ImportSheet::importsChanged, this, [this] { checkImports(); });
}

void ImportSheet::setImports(const QStringList &imports)
{
    assignNotifying(this, m_imports, imports, &ImportSheet::importsChanged);
}

void ImportSheet::setImportSheet(bool shown)
{
    assignNotifying(this, m_importSheet, shown, &ImportSheet::importSheetChanged);
}

void ImportSheet::chooseFiles()
{
    const QStringList files = m_dialogs.chooseAudioFiles(QStringLiteral("添加录音"));
    if (files.isEmpty())
        return;
    setImports(files);
    setImportSheet(true);
}

void ImportSheet::offerFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // With a and b in an open panel, offering b and c gives a, b, c; with the panel closed, an old
    // list is dropped and only b and c remain.
    QStringList all = m_importSheet ? m_imports : QStringList();
    for (const QString &file : files) {
        if (!all.contains(file))
            all.append(file);
    }
    setImportSheet(false); // the open panel gives way to one with all the files
    setImports(all);
    setImportSheet(true);
}

void ImportSheet::setImportChecks(const QList<ImportCandidate> &checks)
{
    assignNotifying(this, m_importChecks, checks, &ImportSheet::importChecksChanged);
}

QCoro::Task<> ImportSheet::checkImports()
{
    const QStringList files = m_imports;
    if (files.isEmpty()) {
        setImportChecks({});
        co_return;
    }
    // Only what is checked shows; a file not yet read shows without its own time.
    QList<ImportCandidate> known = m_importChecks;
    // Results of files still listed stay visible while the new check runs.
    known.removeIf([&files](const ImportCandidate &c) { return !files.contains(c.file); });
    setImportChecks(known);
    // The part may be destroyed during the wait, so self is tested before any member is read.
    QPointer<ImportSheet> self(this);
    QFuture<QList<ImportCandidate>> checking = ImportCheck::checkOffThread(files, m_library, m_catalogue);
    const QList<ImportCandidate> checked = co_await checking;
    if (!self || m_imports != files)
        co_return; // the files changed meanwhile: their own check follows
    setImportChecks(checked);
}
