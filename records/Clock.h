#pragma once

#include <QDate>
#include <QDateTime>

/// Where "now" comes from. The program is given the computer's clock; tests set their own,
/// so that what "today" is never depends on when they run. Nothing else reads the time of day.
class Clock
{
public:
    virtual ~Clock() = default;
    /// The local moment.
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

/// The computer's own clock.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};
