/*
 * Reads the computer's clock afresh on each call, in local time.
 */
#include "records/Clock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
