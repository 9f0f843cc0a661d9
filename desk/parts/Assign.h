#pragma once

#include <QObject>

/// Sets an observed member and emits its NOTIFY signal, only when the value really changes:
/// an equal assignment tells nobody. The Desk and each of its parts set their properties so.
template<typename Owner, typename T, typename Signal>
void assignNotifying(Owner *owner, T &member, const T &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(owner->*changed)();
}
