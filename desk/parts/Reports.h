#pragma once

#include "analysis/ResultPage.h"
#include "records/Recording.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

/// Reports of the shown day (or week), by template name.
using ReportMap = QMap<QString, ResultPage>;

/// The reports of one week (or, for a smart report that came late, one day), kept while
/// other days and weeks are shown.
struct WeekReports
{
    ReportMap reports;
    ReportMap full;
    ReportMap smart;
    /// Templates whose smart page was made before a recording of the week changed.
    QSet<QString> stale;

    bool operator==(const WeekReports &) const = default;
};

/// The reports of what is shown: the chosen template, the page of each template made for
/// the shown day or week, the excerpt and smart pages kept to switch between, and the pages
/// of other days and weeks kept for when they show again, with what made them stale. Owned
/// by the Desk, which makes the pages and tells the part what shows.
class Reports final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Reports)

    Q_PROPERTY(QString templateName READ templateName WRITE setTemplateName NOTIFY templateNameChanged)
    Q_PROPERTY(QStringList templates READ templates CONSTANT)
    Q_PROPERTY(ReportMap shown READ shown NOTIFY shownChanged)

public:
    explicit Reports(QObject *parent = nullptr);

    /// The chosen report template ("template" itself is a C++ keyword).
    QString templateName() const { return m_template; }
    static QStringList templates();
    /// Only stores the choice; the results pane has the Desk refresh after it.
    void setTemplateName(const QString &name);
    /// The pages of the shown day or week, by template.
    ReportMap shown() const { return m_shown; }

    /// The page shown for the chosen template. Follows shown and templateName.
    std::optional<ResultPage> report() const;
    /// A smart report shows and the excerpt report can be shown instead.
    /// Follows shown, templateName and cachesChanged.
    bool hasFullReport() const;
    /// The excerpt report (or none) shows and a kept smart report can be shown instead.
    bool hasSmartReport() const;
    /// The shown smart report was made before one of its recordings changed.
    bool reportStale() const;
    void showFullReport();
    void showSmartReport();

    /// Shows the kept pages of the day (by its key), or of its week; a smart page that came
    /// for the day while another was shown is shown now, once.
    void show(const QString &day, bool week);
    /// Puts the page among those shown.
    void add(const QString &templateName, const ResultPage &page);
    /// Has the shown excerpt page of the template say why it is not the smart one.
    void noteOnExcerpt(const QString &templateName, const QString &notice);
    /// Files a smart page made for the day or its week: shown when that still shows, else
    /// kept for when it does. current: made from what the shown span holds now.
    void file(bool week, const QString &day, const QString &templateName, const ResultPage &page, bool current);
    /// The recordings of the shown span changed: excerpts go (they are quick to make
    /// again), smart pages stay, marked.
    void spanChanged();
    /// Marks the kept weeks whose recordings differ between the two lists.
    void markWeeks(const QList<Recording> &before, const QList<Recording> &after);
    /// Marks the kept reports of the week (by its Monday) as made from other recordings.
    void markWeekStale(const QString &monday);

Q_SIGNALS:
    void templateNameChanged();
    void shownChanged();
    /// Is emitted when the kept excerpt or smart report of a template changes.
    void cachesChanged();

private:
    void setShown(const ReportMap &shown);
    void setCaches(const ReportMap &full, const ReportMap &smart);
    /// Shows the kept page of the current template, or none.
    void showKept(const ReportMap &kept);
    /// Keeps the shown reports of a week for when it is shown again.
    void keepWeek();
    bool shows(bool week, const QString &day) const;
    QString monday() const;

    QString m_template;
    QString m_day; ///< the key of the shown day
    bool m_week = false;
    ReportMap m_shown;
    ReportMap m_full;
    ReportMap m_smart;
    QMap<QString, WeekReports> m_weeks; ///< by the week's Monday
    /// Reports made for days that were no longer shown when they came, by day key.
    QMap<QString, WeekReports> m_days;
    /// Templates of the shown day whose smart page was made before its material changed.
    QSet<QString> m_staleDay;
};
