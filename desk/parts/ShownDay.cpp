/*
 * Keeps the shown day, month, selection and week switch beside the recordings in memory, and works
 * out the lists and keys from them on each read. The setters are independent of each other and
 * load nothing, so the derived values are only as current as the last setRecords and setDay
 * together.
 */
#include "desk/parts/ShownDay.h"

#include "desk/parts/Assign.h"

#include <algorithm>

ShownDay::ShownDay(const QDateTime &day, QObject *parent)
    : QObject(parent)
    , m_day(day)
    , m_month(day)
{
}

QStringList ShownDay::recordedDays() const
{
    QStringList keys;
    for (const CatalogueDay &day : m_libraryDays)
        keys.append(day.key);
    return keys;
}

void ShownDay::setMonth(const QDateTime &month) { assignNotifying(this, m_month, month, &ShownDay::monthChanged); }
void ShownDay::setRecords(const QList<Recording> &records) { assignNotifying(this, m_records, records, &ShownDay::recordsChanged); }
void ShownDay::setLibraryDays(const QList<CatalogueDay> &days) { assignNotifying(this, m_libraryDays, days, &ShownDay::recordedDaysChanged); }
// Moves the day alone: the month, the records and currentID keep their values until their own
// setters are called.
void ShownDay::setDay(const QDateTime &day) { assignNotifying(this, m_day, day, &ShownDay::dayChanged); }
void ShownDay::setCurrentID(const QString &id) { assignNotifying(this, m_currentID, id, &ShownDay::currentIDChanged); }
void ShownDay::setWeek(bool week) { assignNotifying(this, m_week, week, &ShownDay::weekChanged); }

QString ShownDay::spanKey() const
{
    // The prefix keeps a week apart from its own Monday, whose key is the bare day key.
    return m_week ? QStringLiteral("week:") + Day::week(dayKey()).first() : dayKey();
}

QList<Recording> ShownDay::today() const
{
    const QString key = dayKey();
    QList<Recording> recordings;
    for (const Recording &recording : m_records) {
        if (recording.date == key)
            recordings.append(recording);
    }
    return recordings;
}

QList<Recording> ShownDay::thisWeek() const
{
    const QStringList days = Day::week(dayKey());
    QList<Recording> recordings;
    for (const Recording &recording : m_records) {
        if (days.contains(recording.date))
            recordings.append(recording);
    }
    return recordings;
}

std::optional<Recording> ShownDay::selected() const
{
    if (m_currentID.isEmpty())
        return std::nullopt;
    // Searches today's recordings only, so an id from another day of the week is not found.
    return Recording::find(today(), m_currentID);
}

int ShownDay::pendingCount() const
{
    const QList<Recording> recordings = today();
    // Only segments are looked at, so a finished transcript without any still counts as pending.
    return int(std::ranges::count_if(recordings, [](const Recording &r) { return r.segments.isEmpty() && !r.capturing; }));
}
