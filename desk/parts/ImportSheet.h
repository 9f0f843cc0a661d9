#pragma once

#include "desk/flows/Dialogs.h"
#include "library/store/Catalogue.h"
#include "library/store/ImportCheck.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

/// The files waiting in the import panel: which they are, whether the panel shows, and what
/// each one is as read off the main thread (its own time, whether the library holds it).
/// Owned by the Desk, which imports them and then lets them go.
class ImportSheet final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportSheet)

    Q_PROPERTY(QStringList imports READ imports WRITE setImports NOTIFY importsChanged)
    Q_PROPERTY(bool importSheet READ importSheet WRITE setImportSheet NOTIFY importSheetChanged)
    Q_PROPERTY(QList<ImportCandidate> importChecks READ importChecks NOTIFY importChecksChanged)

public:
    /// The dialogs outlive the part; the catalogue is the Desk's.
    ImportSheet(Dialogs &dialogs, QString library, std::shared_ptr<Catalogue> catalogue, QObject *parent = nullptr);

    QStringList imports() const { return m_imports; }
    bool importSheet() const { return m_importSheet; }
    /// The files of imports as read off the main thread: each one's own time and whether
    /// the library holds it already. Follows imports, a moment later.
    QList<ImportCandidate> importChecks() const { return m_importChecks; }
    void setImports(const QStringList &imports);
    void setImportSheet(bool shown);

    /// Lets the user choose audio files and opens the panel with them.
    void chooseFiles();
    /// Opens the import panel with files handed over from outside, joined to those of a
    /// panel already open so that nothing chosen there is lost; no job holds them back.
    void offerFiles(const QStringList &files);

Q_SIGNALS:
    void importsChanged();
    void importSheetChanged();
    void importChecksChanged();

private:
    void setImportChecks(const QList<ImportCandidate> &checks);
    /// Reads the waiting files' times and digests off the main thread into importChecks.
    QCoro::Task<> checkImports();

    Dialogs &m_dialogs;
    QString m_library;
    std::shared_ptr<Catalogue> m_catalogue;
    QStringList m_imports;
    bool m_importSheet = false;
    QList<ImportCandidate> m_importChecks;
};
