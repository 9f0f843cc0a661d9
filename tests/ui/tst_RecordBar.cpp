/*
 * Drives a RecordBar with its Recorder through starting, pausing, losing the input and stopping,
 * and compares the bar's labels and buttons with the recorder's state at each step. The audio
 * inputs come from one support::AudioServer, created before the tests and shared by them. Qt Test
 * runs slots in the order they are declared, and the test without an input needs that: it stands
 * before the slots that call addInput().
 */
#include "ui/RecordBar.h"

#include "desk/flows/TranscriptionQueue.h"

#include "support/AudioServer.h"
#include "support/Fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A recorder over a library of its own, and its bar in a shown window.
struct Shown
{
    // The order follows the dependencies: the recorder takes the path and the clock, and the bar
    // takes the recorder. Destruction runs in reverse, so the window deletes the bar, its child,
    // while the recorder the bar was built on still exists.
    QTemporaryDir library;
    support::SetClock clock;
    Recorder recorder{library.path(), clock};
    QWidget window;
    RecordBar &bar = *new RecordBar(recorder, &window);

    Shown() { window.show(); }
};

class tst_RecordBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<support::AudioServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<support::AudioServer>();
        // A failure in initTestCase() makes Qt Test skip the test functions, so a server that did
        // not start is reported once, with its reason.
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    }

    void elapsedTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << QStringLiteral("00:00");
        // Fractions are cut, not rounded: 0.99 stays at 00:00, and 754.2 is 12 × 60 + 34. From an
        // hour on, the hours come first without padding, as 3723 = 3600 + 2 × 60 + 3 shows.
        QTest::newRow("under a second") << 0.99 << QStringLiteral("00:00");
        QTest::newRow("minutes") << 754.2 << QStringLiteral("12:34");
        QTest::newRow("an hour and more") << 3723.0 << QStringLiteral("1:02:03");
    }

    void elapsedTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordBar::elapsed(seconds), text);
    }

    void withoutAnInputItSaysWhyUntilDismissed()
    {
        Shown shown;
        Recorder &recorder = shown.recorder;
        RecordBar &bar = shown.bar;
        QVERIFY(bar.isHidden());
        QVERIFY(!recorder.start());
        QVERIFY(!bar.isHidden());
        QVERIFY2(bar.problemLabel()->text().startsWith(QStringLiteral("找不到录音设备")), qPrintable(bar.problemLabel()->text()));
        // The bar is there for the message alone: nothing is recording, so there is nothing to
        // stop.
        QVERIFY(bar.stopButton()->isHidden());
    }

    // 边录边转写 is offered while it records with a speech model to hear it; switched off, the
    // recording goes on without lines as it records, and the choice stays for the next one.
    void theLiveChoiceIsOfferedWhereAModelCanHear_data()
    {
        QTest::addColumn<bool>("model");
        QTest::newRow("a model installed") << true;
        QTest::newRow("no model") << false;
    }

    void theLiveChoiceIsOfferedWhereAModelCanHear()
    {
        QFETCH(bool, model);
        QVERIFY(m_server->addInput());
        // The new input may reach Recorder::inputs() some time after the server adds it, so
        // start() has to wait for it.
        QTRY_VERIFY(!Recorder::inputs().isEmpty());
        support::Install install{QByteArray()};
        const QList<ServiceModel> files = model ? support::standInSpeechModel(install.locations) : QList<ServiceModel>{};
        TranscriptionQueue queue(install.locations, files, QStringLiteral("whisper-small"), install.clock);
        support::write(install.locations.resources + QStringLiteral("/native-speech.mjs"), support::runsSpeech());
        Recorder recorder(install.library(), install.clock);
        recorder.transcribeWith(queue);
        QWidget window;
        RecordBar &bar = *new RecordBar(recorder, &window);
        window.show();
        QVERIFY(bar.liveChoice()->isChecked());
        QVERIFY2(recorder.start(), qPrintable(recorder.problem()));
        QCOMPARE(bar.liveChoice()->isVisible(), model);
        QCOMPARE(recorder.hearing(), model);
        if (model) {
            QSignalSpy hearing(&recorder, &Recorder::hearingChanged);
            // The click goes near the left edge, where the box is. A check box ignores clicks
            // outside its box and label, which the centre of a stretched widget may be.
            QTest::mouseClick(bar.liveChoice(), Qt::LeftButton, {}, QPoint(8, bar.liveChoice()->height() / 2));
            QVERIFY(!recorder.live());
            QVERIFY(!recorder.hearing());
            QCOMPARE(hearing.size(), 1);
            QVERIFY(bar.liveChoice()->isVisible());
        }
        // stop() is a coroutine; waitFor() keeps the event loop running until it has finished.
        QCoro::waitFor(recorder.stop());
        QVERIFY(bar.isHidden());
        // With a model, the click above switched the choice off, and that has to outlast the
        // recording. Without one, nothing touched it and it is still on.
        QCOMPARE(recorder.live(), !model);
        QCOMPARE(bar.liveChoice()->isChecked(), !model);
    }

    void recordPauseGoOnStop()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Recorder::inputs().isEmpty());
        Shown shown;
        Recorder &recorder = shown.recorder;
        RecordBar &bar = shown.bar;
        QSignalSpy finished(&recorder, &Recorder::finished);
        QVERIFY2(recorder.start(), qPrintable(recorder.problem()));
        QVERIFY(bar.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seconds() >= 1.0, 15'000);
        // The last digit is left out because the recording goes on while this is read: anything up
        // to 00:09 matches.
        QVERIFY2(bar.timeLabel()->text().startsWith(QStringLiteral("录音中 00:0")), qPrintable(bar.timeLabel()->text()));
        // Only zeros are played into the input: it says it hears nothing.
        QTRY_VERIFY_WITH_TIMEOUT(bar.silenceLabel()->isVisible(), 15'000);

        QTest::mouseClick(bar.pauseButton(), Qt::LeftButton);
        QCOMPARE(recorder.state(), Recorder::State::paused);
        QCOMPARE(bar.pauseButton()->text(), QStringLiteral("继续"));
        QVERIFY(bar.timeLabel()->text().startsWith(QStringLiteral("已暂停")));
        const double paused = recorder.seconds();
        QTest::qWait(600);
        // An exact comparison, since paused time must not count at all. The count then goes on
        // from this value, not from zero.
        QCOMPARE(recorder.seconds(), paused);
        QTest::mouseClick(bar.pauseButton(), Qt::LeftButton);
        QCOMPARE(recorder.state(), Recorder::State::recording);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seconds() > paused + 0.3, 15'000);

        QTest::mouseClick(bar.stopButton(), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        // The signal carries an optional recording; it has to be present and no longer marked as
        // being captured.
        const auto kept = finished.first().at(0).value<std::optional<Recording>>();
        QVERIFY(kept && !kept->capturing);
        QCOMPARE(recorder.state(), Recorder::State::idle);
        QVERIFY(bar.isHidden());
    }

    void aLostInputOffersTheOthers()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Recorder::inputs().isEmpty());
        Shown shown;
        Recorder &recorder = shown.recorder;
        RecordBar &bar = shown.bar;
        QVERIFY(recorder.start());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seconds() > 0.3, 15'000);
        QVERIFY(m_server->removeInput());
        // Losing the input pauses the recording and does not end it, so it can go on once an input
        // is there again.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.state(), Recorder::State::paused, 15'000);
        QVERIFY(bar.problemLabel()->isVisible());
        QVERIFY(bar.problemLabel()->text().contains(QStringLiteral("断开了")));
        QVERIFY(bar.inputChoice()->isVisible());
        QCOMPARE(bar.pauseButton()->text(), QStringLiteral("继续"));
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Recorder::inputs().isEmpty());
        QTest::mouseClick(bar.pauseButton(), Qt::LeftButton);
        QTRY_COMPARE(recorder.state(), Recorder::State::recording);
        QVERIFY(bar.problemLabel()->isHidden());
        QCoro::Task<std::optional<Recording>> stopping = recorder.stop();
        // A recording that lost its input on the way still has to yield a kept one.
        QVERIFY(QCoro::waitFor(stopping));
    }
};

QTEST_MAIN(tst_RecordBar)
#include "tst_RecordBar.moc"
