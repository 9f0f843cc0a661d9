/*
 * Checks how a recording's peaks become bars on screen and how the pointer on them moves playback.
 * The first cases call WaveShape::of() directly with peaks, size, elapsed time and duration, and
 * compare the rectangles with worked numbers, without a widget. The last two put a Waveform over a
 * Playback that has opened a real imported file, send it mouse events and read the position back
 * from the Playback. For these the widget must have its recording and its size before the first
 * press, because the seek position is the pointer's share of the width.
 */
#include "WindowFixture.h"

#include "ui/Waveform.h"

#include <cmath>

class tst_Waveform final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void barCount_data();
    void barCount();
    void barHeights_data();
    void barHeights();
    void emptyRangesStandAtTheMinimum();
    void playedPart_data();
    void playedPart();
    void pressInTheMiddleSeeksToHalf();
    void dragScrubsAndKeepsPaused();
};

void tst_Waveform::barCount_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("bars");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("barWidth");

    QTest::newRow("350 points") << 350.0 << 100 << 3.5 << 2.205;
    QTest::newRow("2 points") << 2.0 << 1 << 2.0 << 1.26;
    QTest::newRow("3.4 points") << 3.4 << 1 << 3.4 << 0.63 * 3.4;
    QTest::newRow("353 points") << 353.0 << 100 << 3.53 << 0.63 * 3.53;
    // Even without width there is one bar, of width 0, so the pitch is never divided by a count of
    // zero.
    QTest::newRow("no width") << 0.0 << 1 << 0.0 << 0.0;
}

void tst_Waveform::barCount()
{
    QFETCH(double, width);
    QFETCH(int, bars);
    QFETCH(double, pitch);
    QFETCH(double, barWidth);

    QCOMPARE(WaveShape::barCount(width), bars);
    // Two peaks only: the number of bars follows the width, not the number of peaks.
    const WaveShape shape = WaveShape::of({50, 60}, width, 58, 0, 10);
    QCOMPARE(shape.bars.size(), bars);
    QVERIFY(std::abs(shape.bars[0].rect.width() - barWidth) < 1e-9);
    if (bars > 1)
        QVERIFY(std::abs(shape.bars[1].rect.left() - pitch) < 1e-9);
}

void tst_Waveform::barHeights_data()
{
    QTest::addColumn<int>("peak");
    QTest::addColumn<double>("height");

    QTest::newRow("100 fills the height") << 100 << 58.0;
    // 0.5^1.6 is about 0.33, so half the peak stands about 19.1 points high out of 58.
    QTest::newRow("50 is 0.5^1.6 of it") << 50 << 58.0 * std::pow(0.5, 1.6);
    // 0.1^1.6 × 58 is about 1.46, which is raised to the minimum of 3.
    QTest::newRow("10 is below the minimum") << 10 << 3.0;
    QTest::newRow("0 stands at the minimum") << 0 << 3.0;
}

void tst_Waveform::barHeights()
{
    QFETCH(int, peak);
    QFETCH(double, height);

    // A width of 3.5 makes exactly one bar, so the single peak decides its height.
    const WaveShape shape = WaveShape::of({peak}, 3.5, 58, 0, 10);
    QCOMPARE(shape.bars.size(), 1);
    const QRectF bar = shape.bars[0].rect;
    QVERIFY2(std::abs(bar.height() - height) < 1e-9, qPrintable(QString::number(bar.height())));
    // Centred vertically.
    QVERIFY(std::abs(bar.top() - (58 - height) / 2) < 1e-9);
    // Applies to the peak of 50 alone; for the other rows the second half is true.
    QVERIFY(std::abs(bar.height() / 58 - 0.33) < 0.01 || peak != 50);
}

// 40 peaks over 100 bars: 40 bars get one peak each, the 60 between them none.
void tst_Waveform::emptyRangesStandAtTheMinimum()
{
    QList<int> peaks(40, 100);
    const WaveShape shape = WaveShape::of(peaks, 350, 58, 0, 10);
    QCOMPARE(shape.bars.size(), 100);
    int minimum = 0, full = 0;
    for (const WaveShape::Bar &bar : shape.bars) {
        if (bar.rect.height() == 3)
            ++minimum;
        else if (bar.rect.height() == 58)
            ++full;
    }
    // A bar of any other height is counted in neither number, so the two together account for all
    // 100 bars.
    QCOMPARE(minimum, 60);
    QCOMPARE(full, 40);
    // Bar t takes peaks ⌊40t/100⌋ up to ⌊40(t+1)/100⌋: bars 0 and 1 have none, bar 2 has peak 0.
    QCOMPARE(shape.bars[0].rect.height(), 3.0);
    QCOMPARE(shape.bars[1].rect.height(), 3.0);
    // Bar 2 runs from ⌊0.8⌋ = 0 up to ⌊1.2⌋ = 1, which takes in peak 0.
    QCOMPARE(shape.bars[2].rect.height(), 58.0);
    // Bar 99 runs from ⌊39.6⌋ = 39 up to 40, so the last peak is not lost.
    QCOMPARE(shape.bars[99].rect.height(), 58.0);
}

void tst_Waveform::playedPart_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("played");
    QTest::addColumn<double>("playhead");

    QTest::newRow("at the start nothing is played") << 0.0 << 600.0 << 0 << 0.0;
    QTest::newRow("at the end everything is") << 600.0 << 600.0 << 100 << 350.0;
    // The bar that starts exactly at 175 is not yet played: bars 0 to 49 start before the playhead
    // and bar 50 starts on it.
    QTest::newRow("half way") << 300.0 << 600.0 << 50 << 175.0;
    // One second is one point here. Bars start at 0, 3.5 and 7, so at 3.51 two have been reached
    // and the third has not.
    QTest::newRow("just past a bar's edge") << 3.51 << 350.0 << 2 << 3.51;
    // A duration of 0 must not be divided by; the playhead stays at the left.
    QTest::newRow("no length plays nothing") << 5.0 << 0.0 << 0 << 0.0;
}

void tst_Waveform::playedPart()
{
    QFETCH(double, elapsed);
    QFETCH(double, duration);
    QFETCH(int, played);
    QFETCH(double, playhead);

    const WaveShape shape = WaveShape::of(QList<int>(100, 40), 350, 58, elapsed, duration);
    int count = 0;
    // A played bar adds 1, the others 0.
    for (const WaveShape::Bar &bar : shape.bars)
        count += bar.played;
    QCOMPARE(count, played);
    QVERIFY(std::abs(shape.playhead.left() - playhead) < 1e-9);
    QCOMPARE(shape.playhead.width(), 1.5);
    QCOMPARE(shape.playhead.height(), 58.0);
    QCOMPARE(shape.playhead.top(), 0.0);
}

// A ten-minute recording, imported for real; a click in the middle seeks to 5:00 and stays paused.
void tst_Waveform::pressInTheMiddleSeeksToHalf()
{
    window::Library library;
    const Recording r = library.add(QStringLiteral("十分钟"), QStringLiteral("2026-03-02"), QStringLiteral("08:00"),
                                    QString(), 600, QStringLiteral("wav"));
    // Decoded length may differ slightly from the 600 seconds asked for, so later checks use
    // r.duration instead.
    QVERIFY(std::abs(r.duration - 600) < 0.05);
    Playback playback(WavPlayer::factory());
    QVERIFY(playback.open(library.locations.library() + QLatin1Char('/') + r.id + QStringLiteral("/audio.wav")));

    Waveform waveform(playback);
    waveform.setRecording(r.peaks, r.duration);
    waveform.resize(350, 58);
    // Made after opening the file, so it counts only what the press causes.
    QSignalSpy playing(&playback, &Playback::playingChanged);
    QTest::mousePress(&waveform, Qt::LeftButton, {}, QPoint(175, 29));
    // 175 of 350 points is half. The check comes before the release, so it is the press itself
    // that has to seek.
    QVERIFY2(std::abs(playback.elapsed() - r.duration / 2) < 0.01, qPrintable(QString::number(playback.elapsed())));
    QCOMPARE(durationLabel(playback.elapsed()), QStringLiteral("05:00"));
    QVERIFY(!playback.playing());
    QCOMPARE(playing.count(), 0);
    QTest::mouseRelease(&waveform, Qt::LeftButton, {}, QPoint(175, 29));
}

void tst_Waveform::dragScrubsAndKeepsPaused()
{
    window::Library library;
    const Recording r = library.add(QStringLiteral("一分钟"), QStringLiteral("2026-03-03"), QStringLiteral("08:00"),
                                    QString(), 60, QStringLiteral("wav"));
    Playback playback(WavPlayer::factory());
    QVERIFY(playback.open(library.locations.library() + QLatin1Char('/') + r.id + QStringLiteral("/audio.wav")));
    Waveform waveform(playback);
    waveform.setRecording(r.peaks, r.duration);
    waveform.resize(300, 58);
    QTest::mousePress(&waveform, Qt::LeftButton, {}, QPoint(30, 20));
    QVERIFY(std::abs(playback.elapsed() - r.duration * 0.1) < 0.01);
    // A drag is a move whose cause is no button while the left one is held. 240 of 300 points puts
    // the position at 0.8 of the recording.
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 20), waveform.mapToGlobal(QPointF(240, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&waveform, &move);
    QVERIFY(std::abs(playback.elapsed() - r.duration * 0.8) < 0.01);
    // Past the right edge: playback clamps to the end of the audio.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(400, 20), waveform.mapToGlobal(QPointF(400, 20)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&waveform, &beyond);
    // Compared with the player's own duration, the limit that playback clamps to, rather than the
    // one stored with the recording.
    QVERIFY(std::abs(playback.elapsed() - playback.player()->duration()) < 0.01);
    QVERIFY(!playback.playing());
}

NORVA_WINDOW_TEST_MAIN(tst_Waveform)
#include "tst_Waveform.moc"
