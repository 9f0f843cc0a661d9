/*
 * Checks that an import records the size and SHA-256 of its original, and that ImportCheck uses
 * them to recognise files before they are imported again. The tests share one library and one
 * catalogue that are never cleared, so they build on each other in the order of their declaration:
 * the first stores the recording that the next two expect to find. Content is told apart by tone
 * length alone, where equal lengths give equal bytes. A new test should therefore pick a length
 * not yet used, unless it wants a match.
 */
#include "support/Fixtures.h"

#include "library/store/ImportCheck.h"
#include "library/store/RecordingStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_ImportCheck final : public QObject
{
    Q_OBJECT

private:
    // Has to stay declared before m_catalogue: members are initialised in order of declaration,
    // and the catalogue's path and library are both derived from this folder.
    QTemporaryDir m_dir;

    // Puts the bytes beside the library, as if on a recording device, and returns the path, so
    // that a call can stand directly in an argument list.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_dir.filePath(QStringLiteral("recorder/") + name);
        support::write(path, bytes);
        return path;
    }
    QString library() const { return m_dir.filePath(QStringLiteral("mine")); }
    // The library's catalogue, as the window and the commands keep it.
    Catalogue m_catalogue{m_dir.filePath(QStringLiteral("catalogue.sqlite")), library()};
    const QDateTime importedAt{QDate(2026, 4, 2), QTime(16, 0)};

private Q_SLOTS:
    void importKeepsTheOriginalsDigest()
    {
        QVERIFY(m_dir.isValid());
        const QByteArray bytes = support::tone(0.2);
        const Recording r = RecordingStore::add(file(QStringLiteral("周会.wav"), bytes), library(), QStringLiteral("周会"),
                                                QStringLiteral("2026-04-02"), QStringLiteral("15:00"), QStringLiteral("录音卡"),
                                                importedAt, QStringLiteral("filename"));
        QCOMPARE(r.originalBytes, bytes.size());
        // The digest is taken of the source bytes as given, not of the converted audio, and stored
        // as lower-case hex.
        QCOMPARE(r.originalSha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(r.timeSource, QStringLiteral("filename"));
        QCOMPARE(RecordingStore::read(library(), r.id), r);
    }

    void aFileAlreadyInTheLibraryIsFound()
    {
        const QList<Recording> stored = RecordingStore::load(library());
        // The one recording comes from importKeepsTheOriginalsDigest(), so this test cannot run
        // alone.
        QCOMPARE(stored.size(), 1);
        const QString same = file(QStringLiteral("改了名字.wav"), support::tone(0.2));
        const QString other = file(QStringLiteral("别的.wav"), support::tone(0.3));
        const QString missing = m_dir.filePath(QStringLiteral("recorder/没有.wav"));

        // Results keep the order of the paths passed in. A path that does not exist still gets its
        // entry, just without a match, so callers can pair both lists by index.
        const QList<ImportCandidate> checked = ImportCheck::check({same, other, missing}, library(), m_catalogue);

        QCOMPARE(checked.size(), 3);
        QCOMPARE(checked.at(0).existing, stored.first());
        // The year is left out while the recording's year is also the current one. Seen on 31
        // December 2026 the text starts with the month, and one day later it has 2026 in front.
        QCOMPARE(ImportCheck::alreadyText(*checked.at(0).existing, QDate(2026, 12, 31)),
                 QStringLiteral("已在库中：4月2日 周四 15:00 · 周会"));
        QCOMPARE(ImportCheck::alreadyText(*checked.at(0).existing, QDate(2027, 1, 1)),
                 QStringLiteral("已在库中：2026年4月2日 周四 15:00 · 周会"));
        QCOMPARE(checked.at(1).existing, std::nullopt);
        QCOMPARE(checked.at(2).existing, std::nullopt);
        QCOMPARE(checked.at(1).file, other);
    }

    // Mixes three cases in one batch: the 0.6 tone three times, a unique 0.7 tone, and the
    // library's 0.2 tone twice.
    void aFileTwiceInOneBatchIsFlaggedAfterItsFirst()
    {
        const QByteArray twice = support::tone(0.6);
        const QString first = file(QStringLiteral("REC001.wav"), twice);
        const QString copy = file(QStringLiteral("REC001 (1).wav"), twice);
        const QString third = file(QStringLiteral("又一份.wav"), twice);
        const QString other = file(QStringLiteral("REC002.wav"), support::tone(0.7));
        const QString inLibrary = file(QStringLiteral("周会副本.wav"), support::tone(0.2));
        const QString inLibraryAgain = file(QStringLiteral("周会副本2.wav"), support::tone(0.2));

        const QList<ImportCandidate> checked =
            ImportCheck::check({first, copy, other, third, inLibrary, inLibraryAgain}, library(), m_catalogue);

        QCOMPARE(checked.size(), 6);
        const QDate today(2026, 12, 31);
        QList<std::optional<QString>> duplicateOf;
        QStringList why;
        for (const ImportCandidate &candidate : checked) {
            duplicateOf.append(candidate.duplicateOf);
            why.append(ImportCheck::duplicateText(candidate, today));
        }
        // The first of the two is imported; every later copy names it. What the library
        // holds is named as the library's, however often the batch has it.
        QCOMPARE(duplicateOf, (QList<std::optional<QString>>{std::nullopt, first, std::nullopt, first, std::nullopt,
                                                             std::nullopt}));
        // The text for a copy within the batch names the first file by its name without the
        // folder. For the last two entries the library match wins, so neither is reported as a
        // copy of the other.
        QCOMPARE(why, (QStringList{QString(), QStringLiteral("与本次导入的「REC001.wav」相同"), QString(),
                                   QStringLiteral("与本次导入的「REC001.wav」相同"),
                                   QStringLiteral("已在库中：4月2日 周四 15:00 · 周会"),
                                   QStringLiteral("已在库中：4月2日 周四 15:00 · 周会")}));
        QCOMPARE((QList<bool>{checked[0].duplicate(), checked[1].duplicate(), checked[2].duplicate()}),
                 (QList<bool>{false, true, false}));
    }

    // Strips size and digest from two stored records and deletes one of the originals, then
    // expects a check to fill in the gap from the file that is still there.
    void olderRecordingsGetTheirDigestWhereTheOriginalIsThere()
    {
        // As an earlier version wrote them: no size, no digest.
        const QByteArray kept = support::tone(0.4);
        Recording withOriginal = RecordingStore::add(file(QStringLiteral("旧的.wav"), kept), library(), QStringLiteral("旧的"),
                                                     QStringLiteral("2026-03-01"), QStringLiteral("08:00"), QString(), importedAt);
        Recording withoutOriginal = RecordingStore::add(file(QStringLiteral("没了.wav"), support::tone(0.5)), library(),
                                                        QStringLiteral("没了"), QStringLiteral("2026-03-01"),
                                                        QStringLiteral("09:00"), QString(), importedAt);
        // Goes through pointers so that the local records lose their digests along with the saved
        // ones; the last comparison relies on withoutOriginal matching what was written here.
        for (Recording *r : {&withOriginal, &withoutOriginal}) {
            r->originalBytes.reset();
            r->originalSha256.reset();
            RecordingStore::save(*r, library());
        }
        QVERIFY(QFile::remove(*RecordingStore::originalOf(withoutOriginal, library())));

        const QList<ImportCandidate> checked = ImportCheck::check({file(QStringLiteral("再来.wav"), kept)}, library(), m_catalogue);

        // Only the ids are compared, since the local withOriginal still lacks the digest that the
        // check has added to the stored record.
        QCOMPARE(checked.first().existing->id, withOriginal.id);
        const Recording now = *RecordingStore::read(library(), withOriginal.id);
        QCOMPARE(now.originalBytes, kept.size());
        QCOMPARE(now.originalSha256, QString::fromLatin1(QCryptographicHash::hash(kept, QCryptographicHash::Sha256).toHex()));
        // With no original left there is nothing to compute from, so the record must stay exactly
        // as saved, and its absence must not stop the check.
        QCOMPARE(*RecordingStore::read(library(), withoutOriginal.id), withoutOriginal);
    }
};

QTEST_GUILESS_MAIN(tst_ImportCheck)
#include "tst_ImportCheck.moc"
