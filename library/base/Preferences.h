#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QSettings;

/// The user's preferences, typed, over one QSettings: the user's own store for the window
/// and the command line (organisation and application "Norva"), a file of their own in
/// tests. Nothing else reads or writes a QSettings. Each front end writes only what it owns:
/// the window the shown day and its geometry, `norva model source` the download address.
class Preferences final
{
public:
    explicit Preferences(QSettings &settings);
    Q_DISABLE_COPY_MOVE(Preferences)

    /// The day the window showed last, as a day key.
    std::optional<QString> mineDay() const;
    void setMineDay(const QString &day);

    /// The window's size and place when it was closed, as QWidget::saveGeometry() gave them.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray &geometry);

    /// The folder the last report or transcript was exported to; none before the first.
    std::optional<QString> exportFolder() const;
    void setExportFolder(const QString &folder);

    /// The user's mirror for model downloads, as typed and checked; none for the build's hub.
    std::optional<QUrl> modelHub() const;
    /// Written through at once, so that another process sees it.
    void setModelHub(const std::optional<QUrl> &hub);

    /// The speech model that transcribes, as the command line names it ("standard",
    /// "accurate"); none for the standard one.
    std::optional<QString> speechModel() const;
    /// Written through at once; none goes back to the standard one.
    void setSpeechModel(const std::optional<QString> &option);

    /// The user's own words (用户词表): names Whisper cannot know, one entry each, in the
    /// order they were added.
    QStringList speechWords() const;
    /// Written through at once, under the lock of changeSpeechWords; blank entries and
    /// repeats are left out.
    void setSpeechWords(const QStringList &words);
    /// Sets the words to change(the words as stored now), holding a lock so that another
    /// process changing them at the same time loses nothing. False, with nothing changed,
    /// when the lock cannot be had within seconds.
    bool changeSpeechWords(const std::function<QStringList(const QStringList &)> &change);
    /// What the words become when an editor that showed `shown` saves `edited` over the words
    /// as stored now: the editor's list in its order, then the words another process added
    /// meanwhile; a word the editor took out stays out.
    static QStringList editedWords(const QStringList &stored, const QStringList &shown, const QStringList &edited);

private:
    /// The words' own file, beside the settings.
    QString wordsFile() const;
    void writeSpeechWords(const QStringList &words);

    QSettings &m_settings;
};
