// Desk: playback control against a fake player, the current line, and the report export.

#include "DeskFixture.h"

#include "records/TranscriptText.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace fixture;

namespace {

// The day most recordings here belong to; listen() adds one of another day.
const QString day7 = QStringLiteral("2025-03-07");

// The order of the members matters: desk is constructed from the ones above it and settled from
// desk, and C++ builds members in the order they are declared and destroys them in reverse.
struct World
{
    Install install;
    FakeDialogs dialogs;
    // The desk opens its players through the factory made from this. It records what was opened,
    // points to the current player and decides whether playing succeeds.
    Players players;
    Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};
    QSignalSpy settled{&desk, &Desk::excerptSettled};

    // Valid only while a player has been opened, so call it after a recording was selected, as
    // start() does in these tests.
    FakePlayer &player() { return *players.current; }
    // The count is the total since the World was made, not the number of new signals: after
    // waitSettled(1), the next report is awaited with waitSettled(2). Returns false after 30
    // seconds.
    bool waitSettled(int count)
    {
        return QTest::qWaitFor([&] { return settled.count() >= count; }, 30000);
    }
};

// One quote as the engine would send it: the recording's id, the start in seconds and the words.
QJsonObject quote(const QString &id, double start, const QString &text)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("start"), start}, {QStringLiteral("text"), text}};
}

// One group of a report. The items may name recordings that do not exist, which the export has to
// cope with.
QJsonObject section(const QString &heading, const QJsonArray &items)
{
    return {{QStringLiteral("heading"), heading}, {QStringLiteral("items"), items}};
}

// One row of exportText(): what the engine answers and the complete text that must come out.
struct ExportCase
{
    QJsonObject plan;   // the engine's quick page, or a hold that keeps it from arriving
    // Compared character by character, trailing spaces included, for both the clipboard and the
    // saved file.
    QString expected;
};

} // namespace

// Lets the struct travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(ExportCase)

class tst_DeskPlayback final : public QObject
{
    Q_OBJECT

private:
    // Preferences are redirected here, so a run neither reads nor changes the user's own.
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { isolatePreferences(m_home); }
    
    // The recordings put by these tests play for 30 seconds, so valid positions run from 0 to 30.
    // What is no number must end at 0 rather than spread through later sums.
    void jumpClamps_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected");
        QTest::newRow("before the start") << -3.0 << 0.0;
        QTest::newRow("beyond the end") << 40.0 << 30.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        // The player keeps whole frames: what it reports wins over what was asked.
        QTest::newRow("between two frames") << 12.34567 << std::floor(12.34567 * 16000) / 16000;
    }

    void jumpClamps()
    {
        QFETCH(double, target);
        QFETCH(double, expected);
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        // Starting selects the day's recording and opens its player; without that a jump would
        // have nothing to move.
        QCoro::waitFor(world.desk.start());

        world.desk.playback().jump(target, false);

        // For the row between two frames: 12.34567 s is 197530.72 frames at 16000 a second, so the
        // position read back is 197530 / 16000 = 12.345625.
        QCOMPARE(world.desk.playback().elapsed(), expected);
        QCOMPARE(world.desk.playback().elapsed(), world.player().currentTime());
        QVERIFY(!world.desk.playback().playing());
        // The player was not even asked to play, which is more than merely not playing afterwards.
        QCOMPARE(world.player().plays, 0);
    }

    // The second argument of jump() can start playback but not stop it. Steps pass the current
    // state along, so a paused player stays paused and a playing one goes on.
    void stepsKeepThePlayState()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());

        world.desk.playback().jump(3, false);
        // 3 - 5 is -2, which is clamped to 0.
        world.desk.playback().jump(world.desk.playback().elapsed() - 5, world.desk.playback().playing()); // back, paused
        QCOMPARE(world.desk.playback().elapsed(), 0.0);
        QVERIFY(!world.desk.playback().playing());
        QVERIFY(!world.player().isPlaying());

        world.desk.playback().jump(10, true);
        QVERIFY(world.desk.playback().playing());
        // The fake player's clock moves only when a test advances it, so 10 + 5 is exactly 15.
        world.desk.playback().jump(world.desk.playback().elapsed() + 5, world.desk.playback().playing()); // forward, playing
        QCOMPARE(world.desk.playback().elapsed(), 15.0);
        QVERIFY(world.desk.playback().playing());
        // The desk's own state and the player's are checked separately, since one could change
        // without the other.
        QVERIFY(world.player().isPlaying());

        world.desk.playback().jump(20, false); // a drag while playing goes on playing
        QVERIFY(world.desk.playback().playing());
        QVERIFY(world.player().isPlaying());
    }

    // Pressing play right at the end would stop again at once, so a position close enough to the
    // end starts over. The rows lie on either side of that limit: 5 ms is close enough, 20 ms is
    // not.
    void togglePlayNearTheEnd_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("resumesFrom");
        QTest::newRow("5 ms before the end restarts") << 30 - 0.005 << 0.0;
        QTest::newRow("20 ms before the end resumes") << 30 - 0.02 << 30 - 0.02;
    }

    void togglePlayNearTheEnd()
    {
        QFETCH(double, at);
        QFETCH(double, resumesFrom);
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.playback().jump(at, false);

        world.desk.playback().togglePlay();
        QVERIFY(world.desk.playback().playing());
        // Floored to a whole frame as in jumpClamps(). 29.98 s lies at about frame 479680, where
        // the last bit of a double could fall to either side.
        QCOMPARE(world.desk.playback().elapsed(), std::floor(resumesFrom * 16000) / 16000);

        // The same call pauses again, and both the desk and the player have to follow.
        world.desk.playback().togglePlay();
        QVERIFY(!world.desk.playback().playing());
        QVERIFY(!world.player().isPlaying());
    }

    // Time reaches the desk only through tick(), which reads the player while playing and does
    // nothing while paused. The test moves the fake player by hand and calls tick() itself.
    void tickFollowsThePlayer()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.playback().jump(2, false);
        // Moves the paused player away from the stored 2.0, to show that the desk does not pick up
        // the drift.
        world.player().advance(5);
        world.desk.playback().tick(); // paused: the position the jump stored stays
        QCOMPARE(world.desk.playback().elapsed(), 2.0);

        world.desk.playback().togglePlay(); // resumes where the jump left it, not where the player drifted
        world.player().advance(1.5);
        world.desk.playback().tick();
        QVERIFY(world.desk.playback().playing());
        // 2 + 1.5. Had it resumed from the drifted position, this would be 5 seconds more.
        QCOMPARE(world.desk.playback().elapsed(), 3.5);

        world.player().runOut();
        // Made after playback began, so it counts only the change to stopped.
        QSignalSpy playing(&world.desk.playback(), &Playback::playingChanged);
        world.desk.playback().tick();
        QVERIFY(!world.desk.playback().playing());
        // After running out the position rests at the full length, which is what makes the next
        // press start over.
        QCOMPARE(world.desk.playback().elapsed(), 30.0);
        QCOMPARE(playing.count(), 1);

        world.desk.playback().togglePlay(); // from the end starts again at 0
        QVERIFY(world.desk.playback().playing());
        QCOMPARE(world.desk.playback().elapsed(), 0.0);
    }

    // No output: every press is answered beside the player, none with an alert; once an
    // output is there, the next press plays.
    void playWithoutADeviceSaysSoEachTimeAndRecovers()
    {
        World world;
        // Set before start(), so the first player opened already has no output.
        world.players.canPlay = false;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        // Two signals with different rules: refused comes with each press that fails, noteChanged
        // only when the text differs from before.
        QSignalSpy refused(&world.desk.playback(), &Playback::refused);
        QSignalSpy noted(&world.desk.playback(), &Playback::noteChanged);

        for (int press = 1; press <= 2; ++press) {
            world.desk.playback().togglePlay();
            // The fake counts attempts, failed ones too: each press really tries the output again
            // instead of relying on the last failure.
            QCOMPARE(world.player().plays, press);
            QVERIFY(!world.desk.playback().playing());
            QCOMPARE(world.desk.playback().note(), QStringLiteral("无法播放：这台电脑没有可用的音频输出。"));
            QCOMPARE(refused.count(), press);
            QCOMPARE(world.desk.error(), std::nullopt);
        }
        // Two presses, one change: the second sets the same text. Checked before the recovery
        // below, which changes the note once more.
        QCOMPARE(noted.count(), 1);

        world.players.canPlay = true; // an audio server started
        world.desk.playback().togglePlay();
        QVERIFY(world.desk.playback().playing());
        // A press that succeeds takes the old note away.
        QCOMPARE(world.desk.playback().note(), QString());
        QCOMPARE(refused.count(), 2);
    }

    // The expected value is the index of the line being spoken at that moment, or -1 for none.
    void line_data()
    {
        QTest::addColumn<QList<Segment>>("segments");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("expected");
        const QList<Segment> three = lines({{0, "一"}, {4.2, "二"}, {9.0, "三"}});
        // Half a millisecond before 4.2 already belongs to the second line. This keeps a jump to a
        // line's start from lighting the line before it when the position is floored to a frame.
        QTest::newRow("a hair before a line counts as in it") << three << 4.1995 << 1;
        // 10 ms early is beyond that tolerance, so the first line is still current.
        QTest::newRow("clearly before the second line") << three << 4.19 << 0;
        // A line without an end of its own lasts until the next one starts, and the last one stays
        // lit.
        QTest::newRow("after the last line") << three << 12.0 << 2;
        QTest::newRow("at the very start") << three << 0.0 << 0;
        // -1 rather than 0: before the first line begins, nothing has been said yet.
        QTest::newRow("before the first line") << lines({{2.0, "一"}, {5.0, "二"}}) << 1.0 << -1;
        QTest::newRow("no lines") << QList<Segment>{} << 3.0 << -1;
        // A heard line ends with its speech: in the pause after it no line is lit.
        const QList<Segment> heard{{0, QStringLiteral("一"), 3.0}, {9.0, QStringLiteral("二"), 11.0}};
        QTest::newRow("within a heard line") << heard << 2.5 << 0;
        // The end itself still belongs to the line; only later positions fall into the pause.
        QTest::newRow("at a heard line's end") << heard << 3.0 << 0;
        QTest::newRow("in the pause after a heard line") << heard << 6.0 << -1;
        QTest::newRow("after the last heard line") << heard << 12.0 << -1;
    }

    void line()
    {
        QFETCH(QList<Segment>, segments);
        QFETCH(double, elapsed);
        QFETCH(int, expected);
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"), segments);
        // Holds back the engine's quick report, since the current line depends on the transcript
        // and the position alone.
        world.install.plan({{QStringLiteral("hold"), QStringLiteral("quick")}});
        QCoro::waitFor(world.desk.start());

        world.desk.playback().jump(elapsed, false);
        QCOMPARE(world.desk.playback().elapsed(), elapsed); // all of these lie on the frame grid
        QCOMPARE(world.desk.line(), expected);

        // With nothing selected there is no transcript to look in, whatever position was reached
        // before.
        world.desk.select(std::nullopt);
        QCOMPARE(world.desk.line(), -1);
        // Lets the held request finish before the World is torn down.
        world.install.openGate();
    }

    // Follows a quote to its source in three cases: the selected recording, another one of the
    // same day, and one of a different day. The number of opened players shows whether a new one
    // was needed.
    void listen()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"));
        world.install.put(QStringLiteral("z"), QStringLiteral("2025-03-05"), QStringLiteral("10:00"));
        QCoro::waitFor(world.desk.start());
        // Start opened one player; the counts below build on this.
        QCOMPARE(world.players.opened.size(), 1);

        // The selected recording only seeks and plays.
        world.desk.setShowingDetails(false);
        world.desk.listen(Quote{QStringLiteral("a"), 7.5, QStringLiteral("好。"), std::nullopt});
        // Still one: seeking within the selected recording keeps its player.
        QCOMPARE(world.players.opened.size(), 1);
        QVERIFY(world.desk.showingDetails());
        QVERIFY(world.desk.playback().playing());
        QCOMPARE(world.desk.playback().elapsed(), 7.5);

        // Another recording of the day is selected and plays from the quote.
        world.desk.listen(Quote{QStringLiteral("b"), 3.0, QStringLiteral("嗯。"), std::nullopt});
        // The second player belongs to "b"; the quote's position must be applied to it after it
        // has been opened, not to the old one.
        QCOMPARE(world.players.opened.size(), 2);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("b"));
        QVERIFY(world.desk.playback().playing());
        QCOMPARE(world.desk.playback().elapsed(), 3.0);

        // A recording of another day leaves nothing selected and plays nothing.
        world.desk.listen(Quote{QStringLiteral("z"), 1.0, QStringLiteral("啊。"), std::nullopt});
        QVERIFY(world.desk.shownDay().currentID().isEmpty());
        QVERIFY(!world.desk.playback().player());
        // Recording "b" was playing until now, so this also shows that dropping the selection
        // stops it and puts the position back to 0.
        QVERIFY(!world.desk.playback().playing());
        QCOMPARE(world.desk.playback().elapsed(), 0.0);
    }

    void rateIsKeptForTheNextPlayer()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        // Removes the selection, so the rate is set while no player is there to take it.
        world.desk.select(std::nullopt);

        // The playback object must remember the value itself and pass it to the next player that
        // is opened.
        world.desk.playback().setRate(1.5f);
        QCOMPARE(world.desk.playback().rate(), 1.5f);
        // Opens a new player, which has to get the 1.5 set earlier.
        world.desk.select(a);
        QCOMPARE(world.player().rate, 1.5f);

        world.desk.playback().setRate(2.0f); // the open player follows at once
        QCOMPARE(world.player().rate, 2.0f);
    }

    // The "2 / 3" in every row comes from exportText(): three recordings, of which "a" and "b"
    // have a transcript and "c" has none.
    void exportText_data()
    {
        QTest::addColumn<ExportCase>("data");
        const QString head = QStringLiteral("2025-03-07   每日回顾 · Norva\n");
        // The label of the report's source comes after two spaces. Without a report the label is
        // empty, and the two spaces remain at the end of the line.
        QTest::newRow("no report yet: two lines, the second ending in two spaces")
            << ExportCase{{{QStringLiteral("hold"), QStringLiteral("quick")}}, head + QStringLiteral("全天 · 2 / 3 段有转写  ")};
        QTest::newRow("a report without groups")
            << ExportCase{{{QStringLiteral("quick"), QJsonObject{{QStringLiteral("summary"), QStringLiteral("无")}}}},
                          head + QStringLiteral("全天 · 2 / 3 段有转写  本地摘录")};
        // An empty list of groups must read exactly like no groups at all, with no blank line
        // added.
        QTest::newRow("empty groups")
            << ExportCase{{{QStringLiteral("quick"), QJsonObject{{QStringLiteral("groups"), QJsonArray{}}}}},
                          head + QStringLiteral("全天 · 2 / 3 段有转写  本地摘录")};
        // Times are cut to whole seconds: 12.9 becomes 00:12, 221 becomes 03:41 and 3725.4 becomes
        // 1:02:05, with hours only when needed. A quote whose recording is not there is dropped,
        // but its heading stays, even when nothing is left below it. Here the credit with remote
        // set to false goes with the label for analysis on this machine.
        QTest::newRow("quotes with times, one of another day left out")
            << ExportCase{{{QStringLiteral("quick"),
                            QJsonObject{{QStringLiteral("groups"),
                                         QJsonArray{section(QStringLiteral("要点"),
                                                            {quote(QStringLiteral("a"), 12.9, QStringLiteral("周五之前把报价发给客户。")),
                                                             quote(QStringLiteral("gone"), 1, QStringLiteral("不在了。")),
                                                             quote(QStringLiteral("b"), 221, QStringLiteral("下周一再约一次电话。"))}),
                                                    section(QStringLiteral("待确认"),
                                                            {quote(QStringLiteral("a"), 3725.4, QStringLiteral("预算还要和财务对一下。"))}),
                                                    section(QStringLiteral("只剩标题"),
                                                            {quote(QStringLiteral("gone"), 5, QStringLiteral("也不在了。"))})}},
                                        {QStringLiteral("credit"), QJsonObject{{QStringLiteral("remaining"), 1},
                                                                               {QStringLiteral("limit"), 2},
                                                                               {QStringLiteral("remote"), false}}}}}},
                          head + QStringLiteral("全天 · 2 / 3 段有转写  本机智能分析\n"
                                                "\n"
                                                "要点\n"
                                                "• 周五之前把报价发给客户。 〔09:30 项目例会 / 00:12〕\n"
                                                "• 下周一再约一次电话。 〔14:05 客户电话 / 03:41〕\n"
                                                "\n"
                                                "待确认\n"
                                                "• 预算还要和财务对一下。 〔09:30 项目例会 / 1:02:05〕\n"
                                                "\n"
                                                "只剩标题")};
    }

    // Exports the same report twice, to the clipboard and to a file, and expects the same text
    // from both.
    void exportText()
    {
        QFETCH(ExportCase, data);
        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"), lines({{12, "周五之前。"}}));
        a.title = QStringLiteral("项目例会");
        // put() has already stored the recording under a default title, so it is saved again with
        // the new one before the desk starts.
        RecordingStore::save(a, world.install.library());
        Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("14:05"), lines({{3, "下周一。"}}));
        b.title = QStringLiteral("客户电话");
        RecordingStore::save(b, world.install.library());
        // Has no transcript, so it counts in the total of 3 but not in the 2.
        world.install.put(QStringLiteral("c"), day7, QStringLiteral("16:00"));
        // Must be set before start(), which already leads to the first quick request.
        world.install.plan(data.plan);
        QCoro::waitFor(world.desk.start());
        const bool held = data.plan.contains(QStringLiteral("hold"));
        // A held report never settles, so waiting for it would only run into the time limit.
        if (!held)
            QVERIFY(world.waitSettled(1));
        QVERIFY(!world.desk.error());

        // False copies to the clipboard, true asks for a file name and saves.
        world.desk.takeReport(false);
        QCOMPARE(world.dialogs.clipboard, QStringList{data.expected});

        const QString target = world.install.dir.filePath(QStringLiteral("exported.txt"));
        // Something is already there, so the export has to replace the file and not add to it.
        QVERIFY(write(target, "an older file"));
        world.dialogs.saveTo = target;
        world.desk.takeReport(true);
        // Only the save asks for a name; the copy before it added no entry.
        QCOMPARE(world.dialogs.suggestedNames, QStringList{QStringLiteral("Norva-2025-03-07-每日回顾.txt")});
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data.expected.toUtf8()); // same characters, UTF-8, no BOM, no final break
        QVERIFY(!world.desk.error());
        // Releases the held request before the World is torn down.
        if (held)
            world.install.openGate();
    }

    // Each export that succeeds announces the path it wrote. The transcripts are then parsed back,
    // which checks the three formats against the program's own reader instead of against fixed
    // texts.
    void savedExportsSayWhere()
    {
        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"),
                                        lines({{0, "周五之前。"}, {12.5, "好的。"}}));
        // The slash is there on purpose, for the suggested file name checked at the end.
        a.title = QStringLiteral("例会/周五");
        RecordingStore::save(a, world.install.library());
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        // Made before the first export, so the report is entry 0 and each transcript is the last
        // one.
        QSignalSpy exported(&world.desk, &Desk::exported);

        const QString report = world.install.dir.filePath(QStringLiteral("日报.txt"));
        world.dialogs.saveTo = report;
        world.desk.takeReport(true);
        QCOMPARE(exported.size(), 1);
        QCOMPARE(exported.at(0).at(0).toString(), report);

        // The transcript in the kind the chosen name asks for, read back by the editor's parser.
        const Recording shown = *world.desk.shownDay().selected();
        // The extension alone picks the format: the same call is made three times with only the
        // target name changed.
        for (const QString &kind : {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("txt")}) {
            const QString target = world.install.dir.filePath(QStringLiteral("转写.") + kind);
            world.dialogs.saveTo = target;
            world.desk.takeTranscript(shown);
            QCOMPARE(exported.last().at(0).toString(), target);
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(saved.readAll());
            // The header must be there for vtt and must be missing from the other two.
            QCOMPARE(text.startsWith(QStringLiteral("WEBVTT")), kind == QLatin1String("vtt"));
            // A cue ends where its line did, or else where the next begins; read back, so does the line.
            QList<Segment> cues = shown.segments;
            // Plain text is left out by the loop condition, so its lines are expected back
            // unchanged. For srt and vtt a first line at 0 without an end gets 12.5, the start of
            // the second; the last one gets the recording's duration. An end later than the next
            // start is cut back to it.
            for (qsizetype i = 0; kind != QLatin1String("txt") && i < cues.size(); ++i) {
                const double next = i + 1 < cues.size() ? cues[i + 1].start : shown.duration;
                cues[i].end = std::min(next, cues[i].end.value_or(next));
            }
            QCOMPARE(TranscriptText::parse(text, shown.duration), cues);
        }
        // One title for the report and one for each of the three transcripts, in the order of the
        // calls.
        QCOMPARE(world.dialogs.saveTitles,
                 (QStringList{QStringLiteral("导出日报"), QStringLiteral("导出转写"), QStringLiteral("导出转写"),
                              QStringLiteral("导出转写")}));
        // A slash in the title would make a folder of the name.
        QCOMPARE(world.dialogs.suggestedNames.last(), QStringLiteral("Norva-2025-03-07-例会-周五.txt"));
        // The formats have to be offered in the dialog, as the name chosen there decides between
        // them.
        QVERIFY(world.dialogs.filters.last().contains(QStringLiteral("*.srt")));
        QVERIFY(!world.desk.error());
    }

    // Titles are not frozen into an earlier export: after a rename the next one carries the new
    // name, while the time of day and the quote's position stay.
    void exportUsesTheCurrentTitles()
    {
        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"), lines({{12, "周五之前。"}}));
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        world.desk.takeReport(false);
        // The default title that put() gave the recording.
        QVERIFY(world.dialogs.clipboard.last().endsWith(QStringLiteral("〔09:30 录音a / 00:12〕")));

        a.title = QStringLiteral("改过的名字");
        world.desk.update(a);
        // The update makes the desk settle a second report. Exporting sooner could meet a desk
        // that is still between the two.
        QVERIFY(world.waitSettled(2));
        world.desk.takeReport(false);
        QVERIFY(world.dialogs.clipboard.last().endsWith(QStringLiteral("〔09:30 改过的名字 / 00:12〕")));
    }

    // Both rows end without a file, but only the second is a failure the user must hear about.
    void savingThatFailsOrIsCancelled_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("into a folder that does not exist") << false;
    }

    // One body for both rows: the checks they share come without a condition, and the error is
    // expected exactly when the dialog was not cancelled.
    void savingThatFailsOrIsCancelled()
    {
        QFETCH(bool, cancel);
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"));
        QCoro::waitFor(world.desk.start());
        // Neither of the two folders exists, so the file cannot be created there.
        const QString target = world.install.dir.filePath(QStringLiteral("missing/folder/report.txt"));
        // An empty value is how the fake dialog reports that the user cancelled.
        world.dialogs.saveTo = cancel ? std::nullopt : std::optional(target);
        QSignalSpy exported(&world.desk, &Desk::exported);

        world.desk.takeReport(true);
        QCOMPARE(exported.size(), 0); // nothing was saved, so nothing is said to be

        // The dialog was shown once in both rows: a failed save does not ask again by itself.
        QCOMPARE(world.dialogs.filters.size(), 1);
        QVERIFY(world.dialogs.filters.first().contains(QStringLiteral("*.txt")));
        QVERIFY(!QFileInfo::exists(target));
        // Cancelling is the user's choice and sets no error; a write that fails has to set one,
        // and with a text.
        QCOMPARE(world.desk.error().has_value(), !cancel);
        if (!cancel)
            QVERIFY(!world.desk.error()->isEmpty());
        // A failed save does not quietly fall back to copying the report.
        QVERIFY(world.dialogs.clipboard.isEmpty());
    }
};

// Starts a core application without a GUI. The event loop serves the coroutines and the waits, and
// the fakes take the place of dialogs and sound output.
QTEST_GUILESS_MAIN(tst_DeskPlayback)
#include "tst_DeskPlayback.moc"
