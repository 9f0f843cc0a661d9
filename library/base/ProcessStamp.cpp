/*
 * Builds a stamp from the boot id and the process's entry in /proc, and tests one by reading both
 * again and comparing. A process that has ended, or whose id now belongs to one started later, no
 * longer matches.
 */
#include "library/base/ProcessStamp.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace {

QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat; the
// name before it, in parentheses, may hold spaces).
QByteArray startTime(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    const qsizetype name = stat.lastIndexOf(')');
    if (name < 0)
        return {};
    // Skipping ") " puts field 3 at index 0, so field 22 is at index 19 and at least 20 entries
    // are needed.
    const QList<QByteArray> fields = stat.mid(name + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

} // namespace

QString ProcessStamp::mine()
{
    static const QString stamp = of(::getpid());
    return stamp;
}

QString ProcessStamp::of(qint64 pid)
{
    const QByteArray started = startTime(pid);
    if (started.isEmpty())
        return {};
    return QString::fromLatin1(bootId() + ':' + QByteArray::number(pid) + ':' + started);
}

bool ProcessStamp::alive(const QString &stamp)
{
    const QStringList parts = stamp.split(QLatin1Char(':'));
    // An empty stamp splits into one part and fails here; a boot id holds hyphens but no colons.
    if (parts.size() != 3 || parts.at(0).toLatin1() != bootId())
        return false;
    bool number = false;
    const qint64 pid = parts.at(1).toLongLong(&number);
    const QByteArray started = startTime(pid);
    return number && pid > 0 && !started.isEmpty() && started == parts.at(2).toLatin1();
}
