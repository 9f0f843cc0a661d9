/*
 * Makes a Turn from an answered question, under a random id.
 */
#include "Turn.h"

Turn Turn::create(const QString &question, const QString &scope, const ResultPage &result)
{
    return {QUuid::createUuid(), question, scope, result, false};
}
