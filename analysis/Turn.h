#pragma once

#include "analysis/ResultPage.h"

#include <QString>
#include <QUuid>

/// One question asked about the day or about one recording, with the engine's answer.
struct Turn
{
    QUuid id;
    QString question;
    QString scope; ///< empty for the whole day, else the id of one recording
    ResultPage result;
    bool stale = false; ///< the material behind the answer changed since it was asked

    bool operator==(const Turn &) const = default;

    /// A new turn with a fresh id, not stale.
    static Turn create(const QString &question, const QString &scope, const ResultPage &result);
};
