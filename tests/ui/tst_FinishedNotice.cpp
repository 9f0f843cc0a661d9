// The window tells the desktop when the transcriptions that ended out of sight are done: a
// notice through a notification service on a bus of the test's own, one for a batch, none
// while the window is in front.

#include "WindowFixture.h"

#include "library/models/ServiceModel.h"
#include "ui/MainWindow.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

#include <vector>

namespace {

// Hears one sentence in audio that is not silent, nothing in silence.
const QByteArray speech = R"(
import fs from 'node:fs';
const bytes = fs.readFileSync(process.argv[2]);
const loud = bytes.subarray(44).some((b) => b !== 0);
console.log(JSON.stringify({progress: 0, duration: 1}));
if (loud) console.log(JSON.stringify({start: 0.1, runs: [{text: '大家好。', start: 0.1, duration: 0.5}]}));
console.log(JSON.stringify({done: 1}));
)";

// The desktop's side: notes each notice it is asked to show.
class NotificationService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // What the test compares or uses from a Notify call; the sender's name, the replaced id, the
    // icon and the timeout are dropped.
    struct Shown
    {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    // In order of arrival. The service outlives a data row, so each row clears the list before it
    // builds its window.
    QList<Shown> shown;

public Q_SLOTS:
    // QtDBus picks the slot by its argument types, so these have to stay in the order and types of
    // the notification protocol. With one type changed the call would get an error reply and
    // nothing would be noted.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({summary, body, actions, hints});
        // Counted after the append: the first notice of a row gets id 1, which the simulated click
        // later sends back.
        return uint(shown.size());
    }
};

} // namespace

class tst_FinishedNotice final : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    // As printed by the daemon; both the window's environment and the desktop connection take it
    // from here.
    QString m_address;
    NotificationService m_service;

private Q_SLOTS:
    // The order matters: the daemon runs, its address is known, the environment points to it, and
    // then the service takes its name, all before a row builds a window.
    void initTestCase()
    {
        // Without --nofork the daemon could leave this process behind and kill() would miss it.
        // --print-address puts the address on standard output, where m_bus reads it.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--nosyslog"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted(10000));
        // A started process has not necessarily printed yet. Waiting for a whole line keeps
        // readLine() from returning half an address or nothing.
        QVERIFY(QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 10000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // The window's session bus is this one: read when first used, after this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // A named connection apart from the session bus, so that notices really travel over the
        // bus. The click and the cleanup find it again by this name.
        QDBusConnection desktop = QDBusConnection::connectToBus(m_address, QStringLiteral("desktop"));
        QVERIFY2(desktop.isConnected(), qPrintable(desktop.lastError().message()));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // Exports the slots under the interface named in Q_CLASSINFO; without that entry Qt would
        // make up an interface name from the class.
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                       QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        // The connection goes before the daemon it leads to, and the wait lets the killed process
        // end before m_bus is destroyed.
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        m_bus.kill();
        m_bus.waitForFinished(5000);
    }

    void toldWhenDoneOutOfSight_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("heard"); // "loud" or "silent", one a recording
        QTest::addColumn<QStringList>("told");  // summary and body, or nothing

        // Title and reason of the recording that fails: the silent one comes second, so it is b.
        // The reason comes from RecordingStore, so a new wording there needs no change here.
        const QString failed = QStringLiteral("录音b · ") + RecordingStore::SpeechFailure::nothingHeard();
        QTest::newRow("never shown") << QStringLiteral("hidden") << QStringList{QStringLiteral("loud")}
                                     << QStringList{QStringLiteral("转写完成"), QStringLiteral("「录音a」已转写完成。")};
        QTest::newRow("minimised") << QStringLiteral("minimised") << QStringList{QStringLiteral("loud"), QStringLiteral("loud")}
                                   << QStringList{QStringLiteral("转写完成"), QStringLiteral("2 段录音已转写完成。")};
        QTest::newRow("one of two failed")
            << QStringLiteral("hidden") << QStringList{QStringLiteral("loud"), QStringLiteral("silent")}
            << QStringList{QStringLiteral("转写结束"), QStringLiteral("1 段录音已转写完成，1 段没有转写出来：") + failed};
        QTest::newRow("in front") << QStringLiteral("active") << QStringList{QStringLiteral("loud"), QStringLiteral("silent")} << QStringList{};
    }

    void toldWhenDoneOutOfSight()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, heard);
        QFETCH(QStringList, told);
        m_service.shown.clear();

        window::Library library;
        support::write(library.locations.resources + QStringLiteral("/native-speech.mjs"), speech);
        // The size and hash describe the three bytes "abc" written below as the model file. The
        // source lies in the reserved .invalid domain, which never resolves.
        ServiceModel model;
        model.source = QUrl(QStringLiteral("https://example.invalid/speech.onnx"));
        model.path = QStringLiteral("models/speech.onnx");
        model.bytes = 3;
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
        support::write(model.file(library.locations.root), "abc");
        library.desk->models().setSpeechModel({model});

        MainWindow shell(*library.desk);
        // A hidden window is never shown at all. The other two are waited for, because the window
        // system applies such changes later and the batch must not begin before.
        if (window != QLatin1String("hidden")) {
            shell.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shell));
            if (window == QLatin1String("minimised")) {
                shell.showMinimized();
                QTRY_VERIFY(shell.isMinimized());
            } else {
                shell.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&shell));
            }
        }
        QCoro::waitFor(library.desk->start());

        QList<Recording> recordings;
        // For i = 0 this makes recording a at 09:00, for i = 1 recording b at 09:01; the letters
        // return in the expected titles.
        for (int i = 0; i < heard.size(); ++i) {
            const Recording r = support::recording(QString(QChar(u'a' + i)), QStringLiteral("2025-03-07"),
                                                   QStringLiteral("09:0%1").arg(i), 1);
            // The silent file is 16000 zero samples, so the script finds no byte other than 0
            // after the 44 it skips and prints no sentence.
            support::store(r, library.locations.library(),
                           heard[i] == QLatin1String("loud") ? support::tone(1) : support::wav(QList<qint16>(16000, 0)));
            recordings.append(r);
        }
        // One batch: all are queued before the first has ended.
        std::vector<QCoro::Task<>> queued;
        for (const Recording &r : recordings)
            queued.push_back(library.desk->transcribe(r));
        // Drained means ended, whether with text or with a failure, so this holds for the silent
        // recording too.
        QTRY_VERIFY_WITH_TIMEOUT(library.desk->jobs().transcriptions().isEmpty(), 30000);

        if (told.isEmpty()) {
            QTest::qWait(300); // the call is on its way by now if it was made
            QCOMPARE(m_service.shown.size(), 0);
        } else {
            QTRY_VERIFY(!m_service.shown.isEmpty());
            QTest::qWait(300); // a second notice for the same batch would be here by now
            QCOMPARE(m_service.shown.size(), 1);
            QCOMPARE((QStringList{m_service.shown.first().summary, m_service.shown.first().body}), told);
            // Actions come as pairs of key and label; "default" is the key a desktop reports when
            // the notice itself is clicked.
            QCOMPARE(m_service.shown.first().actions.first(), QStringLiteral("default"));
            // Clicking it brings the window back.
            QDBusConnection desktop(QStringLiteral("desktop"));
            // Sent from the connection that owns the service name, with the id that Notify
            // returned for the first notice.
            QDBusMessage clicked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                              QStringLiteral("org.freedesktop.Notifications"),
                                                              QStringLiteral("ActionInvoked"));
            clicked << uint(1) << QStringLiteral("default");
            QVERIFY(desktop.send(clicked));
            // Both halves are needed: a window never shown is not minimised, and a minimised one
            // can still count as visible.
            QTRY_VERIFY(shell.isVisible() && !shell.isMinimized());
        }
    }
};

NORVA_WINDOW_TEST_MAIN(tst_FinishedNotice)
#include "tst_FinishedNotice.moc"
