#pragma once

// What the results pane tests share beyond the common support: their engine script, which
// answers by action and template, and recordings written into the installation's library.

#include "support/Fixtures.h"

#include "desk/Desk.h"
#include "library/store/RecordingStore.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace results {

using support::FakeDialogs;
using support::lines;
using support::write;

/// Players that keep a position over ten minutes and play nothing.
inline AudioPlayerFactory quietPlayers(double seconds = 600)
{
    return support::silentPlayers(seconds);
}

/// The engine the tests run. It logs each request to <root>/requests.log and answers from
/// <root>/plan.json: the page under "<action>:<template>" for a report or "<action>:ask"
/// for a question; without one, a page quoting each recording's first line (with a credit
/// on the smart path).
inline const QByteArray engineScript = R"(
import fs from 'node:fs';
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
const root = process.argv[2];
fs.appendFileSync(root + '/requests.log', JSON.stringify(request) + '\n');
let plan = {};
try { plan = JSON.parse(fs.readFileSync(root + '/plan.json', 'utf8')); } catch {}
let page = plan[request.action + ':' + (request.template ?? 'ask')];
if (!page) {
    const items = request.records.filter(r => r.segments.length > 0)
        .map(r => ({id: r.id, start: r.segments[0].start, text: r.segments[0].text}));
    page = request.question !== undefined ? {summary: '答：' + request.question, items}
                                          : {groups: [{heading: '要点', items}]};
    if (request.action === 'smart') page.credit = {remaining: 0, limit: 0, remote: false};
}
process.stdout.write(JSON.stringify(page));
)";

/// A temporary installation running the engine above; the preference store is pointed
/// into it before anything reads it.
struct Install : support::Install
{
    Install()
        : support::Install(engineScript)
    {
        support::isolatePreferences(dir);
    }

    Recording put(const QString &id, const QString &date, const QString &time, QList<Segment> segments = {},
                  const QString &title = QString(), double duration = 600)
    {
        Recording r = support::recording(id, date, time, duration, std::move(segments));
        if (!title.isEmpty())
            r.title = title;
        // A tenth of a second of silence: the pane only needs the file to be there.
        support::store(r, library(), support::wav(QList<qint16>(1600, 0)));
        return r;
    }

    /// A model file that counts as installed, so smart requests go to the engine as "smart".
    ServiceModel installModel() const
    {
        ServiceModel model;
        model.source = QUrl(QStringLiteral("https://models.example/m.gguf"));
        model.path = QStringLiteral("models/m.gguf");
        model.bytes = 4;
        model.sha256 = QString(64, QLatin1Char('0'));
        write(model.file(locations.root), "gguf");
        return model;
    }
};

inline QJsonObject quote(const QString &id, double start, const QString &text)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("start"), start}, {QStringLiteral("text"), text}};
}

} // namespace results
