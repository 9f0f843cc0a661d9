#pragma once

#include "library/store/Catalogue.h"
#include "records/Recording.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

/// What the window shows of the library: the recordings of the week that holds the shown
/// day, every day with recordings, the shown day and month, and the selected recording.
/// Owned by the Desk, which reads the library and sets these; views read them and follow
/// their signals (an equal assignment tells nobody).
class ShownDay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShownDay)

    Q_PROPERTY(QList<Recording> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(QStringList recordedDays READ recordedDays NOTIFY recordedDaysChanged)
    Q_PROPERTY(QDateTime day READ day NOTIFY dayChanged)
    Q_PROPERTY(QDateTime month READ month WRITE setMonth NOTIFY monthChanged)
    Q_PROPERTY(QString currentID READ currentID NOTIFY currentIDChanged)
    Q_PROPERTY(bool week READ week NOTIFY weekChanged)

public:
    /// Shows the day (and its month) until the Desk shows another.
    explicit ShownDay(const QDateTime &day, QObject *parent = nullptr);

    /// The recordings in memory: those of the week that holds the shown day, in library order.
    QList<Recording> records() const { return m_records; }
    /// Every day of the library with recordings, in order, from the catalogue.
    QStringList recordedDays() const;
    /// The same days with how many recordings each has (and how many a transcript); follows recordedDays.
    QList<CatalogueDay> libraryDays() const { return m_libraryDays; }
    QDateTime day() const { return m_day; }
    QDateTime month() const { return m_month; }
    QString currentID() const { return m_currentID; }
    /// Whether reports cover the week (Monday to Sunday) that holds the shown day; the Desk
    /// switches it (Desk::setWeek), moving the questions and the reports along.
    bool week() const { return m_week; }

    /// The month the calendar shows; it follows the day, and the user may page it.
    void setMonth(const QDateTime &month);
    void setRecords(const QList<Recording> &records);
    void setLibraryDays(const QList<CatalogueDay> &days);
    void setDay(const QDateTime &day);
    void setCurrentID(const QString &id);
    void setWeek(bool week);

    // Derived values, worked out on every read.
    QString dayKey() const { return Day::key(m_day); }
    /// The recordings of the shown day, in library order. Follows records and day.
    QList<Recording> today() const;
    /// The recording of today whose id is currentID. Follows records, day and currentID.
    std::optional<Recording> selected() const;
    /// The recordings of the week that holds the shown day, in library order.
    QList<Recording> thisWeek() const;
    /// What reports cover: today, or this week while week is on.
    QList<Recording> span() const { return m_week ? thisWeek() : today(); }
    /// The day key, or the week's "week:" + Monday, naming what the shown reports cover.
    QString spanKey() const;
    /// How many recordings of today have no transcript (one being recorded does not count).
    int pendingCount() const;

Q_SIGNALS:
    void recordsChanged();
    void recordedDaysChanged();
    void dayChanged();
    void monthChanged();
    void currentIDChanged();
    void weekChanged();

private:
    QList<Recording> m_records;
    QList<CatalogueDay> m_libraryDays;
    QDateTime m_day;
    QDateTime m_month;
    QString m_currentID;
    bool m_week = false;
};
