/*
 * Shows the controls above a report: the template picker, copy and export, a line on what the
 * report covers, and its summary. User actions go straight to Desk or its reports, and sync()
 * reads the state back and sets texts, enabled states and visibility from it. Nothing here calls
 * sync(), so the owner must do so after building the header and after each change. The one state
 * kept here is whether the copy button shows its checkmark.
 */
#include "ui/ReportHeader.h"

#include "analysis/ReportText.h"
#include "desk/Desk.h"
#include "ui/Controls.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int copyConfirmation = 1600; // milliseconds the checkmark stays

} // namespace

ReportHeader::ReportHeader(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    auto rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    auto first = new QHBoxLayout;
    first->setSpacing(10);
    m_templatePicker = new SegmentedPicker(QStringLiteral("日报模板"), Reports::templates(), this);
    m_templatePicker->setControlSize(SegmentedPicker::Size::Large);
    m_templatePicker->setMaximumWidth(356);
    m_templatePicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The picker gives a position, looked up in the template names and not in the titles shown,
    // which differ between day and week. sync() fills the titles in the same order, so the
    // position fits both.
    connect(m_templatePicker, &SegmentedPicker::activated, this, [this](int index) {
        const QStringList names = Reports::templates();
        if (index >= 0 && index < names.size())
            m_desk.reports().setTemplateName(names.at(index));
    });
    first->addWidget(m_templatePicker, 1);
    first->addStretch(0);

    m_copy = new PlainButton(QStringLiteral("doc.on.doc"), QStringLiteral("复制全天日报"), this);
    connect(m_copy, &PlainButton::clicked, this, &ReportHeader::copy);
    first->addWidget(m_copy);

    m_export = new BorderedButton(QString(), QStringLiteral("square.and.arrow.down"), false, this);
    connect(m_export, &QPushButton::clicked, this, [this] { m_desk.takeReport(true); });
    first->addWidget(m_export);
    rows->addLayout(first);

    auto second = new QHBoxLayout;
    second->setSpacing(10);
    m_coverage = quietLabel(QString(), Theme::font(Theme::Style::Callout), this);
    // A long line (a notice on the report) wraps beside the buttons rather than under them.
    m_coverage->setWordWrap(true);
    second->addWidget(m_coverage, 1);
    m_showFull = new BorderedButton(QStringLiteral("查看全部摘录"), QString(), false, this);
    connect(m_showFull, &QPushButton::clicked, this, [this] { m_desk.reports().showFullReport(); });
    second->addWidget(m_showFull);
    m_showSmart = new BorderedButton(QStringLiteral("查看重点"), QString(), false, this);
    connect(m_showSmart, &QPushButton::clicked, this, [this] { m_desk.reports().showSmartReport(); });
    second->addWidget(m_showSmart);
    m_smart = new BorderedButton(QStringLiteral("智能整理"), QStringLiteral("sparkles"), true, this);
    connect(m_smart, &QPushButton::clicked, this, [this] { m_desk.analyze(QStringLiteral("report"), false); });
    second->addWidget(m_smart);
    rows->addLayout(second);

    m_summary = quietLabel(QString(), Theme::font(Theme::Style::Callout), this);
    // Signs such as < or & in a summary appear as written rather than being read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    rows->addWidget(m_summary);
}

// The two templates named here have one title for day and week alike; any other name falls through
// to the report of the day or week.
QString ReportHeader::exportTitle(const QString &templateName, bool week)
{
    if (templateName == QStringLiteral("承诺与待办"))
        return QStringLiteral("导出待办");
    if (templateName == QStringLiteral("沟通复盘"))
        return QStringLiteral("导出复盘");
    return week ? QStringLiteral("导出周报") : QStringLiteral("导出日报");
}

// Reads everything afresh, so it can be called at any time and as often as needed. Without a
// report, copy and export are disabled and the summary is hidden.
void ReportHeader::sync()
{
    const bool week = m_desk.shownDay().week();
    const std::optional<ResultPage> report = m_desk.reports().report();
    const QString templateName = m_desk.reports().templateName();
    QStringList titles;
    for (const QString &name : Reports::templates())
        titles.append(ReportText::templateTitle(name, week));
    // Options are set again only when the titles change, as on a switch between day and week.
    if (m_templatePicker->options() != titles)
        m_templatePicker->setOptions(titles);
    m_templatePicker->setCurrentIndex(int(Reports::templates().indexOf(templateName)));
    const QString dayKey = Day::key(m_desk.shownDay().day());
    const QString weekName = Day::weekName(dayKey, m_desk.clock().today());
    const bool thisWeek = Day::inThisWeek(dayKey, m_desk.clock().today());
    // A report without groups has nothing to copy or export, even if it has a summary.
    const bool sections = report && report->groups && !report->groups->isEmpty();
    m_copy->setEnabled(sections);
    // Follows m_copied, so a sync during the confirmation does not take the checkmark away early.
    m_copy->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copy->setToolTip(!week ? QStringLiteral("复制全天日报")
                       : thisWeek ? QStringLiteral("复制本周周报")
                                  : QStringLiteral("复制%1的周报").arg(weekName));
    m_export->setEnabled(sections);
    m_export->setText(exportTitle(templateName, week));
    // The new title may need another width, which the layout has to be told about.
    m_export->updateGeometry();
    m_export->setToolTip((week ? QStringLiteral("导出%1的「").arg(weekName) : QStringLiteral("导出全天的「"))
                         + ReportText::templateTitle(templateName, week)
                         + QStringLiteral("」为 TXT、PDF、ODT 或 Markdown"));
    const bool stale = m_desk.reports().reportStale();
    // Parts joined by " · ": the week's name or 全天, the coverage, the report's mode (本地摘录 while
    // there is none), then the stale mark and the notice if they apply. A stale day ends in "资料已更新
    // · 旧日报", before any notice.
    m_coverage->setText((week ? weekName + QStringLiteral(" · ") : QStringLiteral("全天 · ")) + Desk::coverage(m_desk.shownDay().span())
                        + QStringLiteral(" · ") + (report ? report->mode() : QStringLiteral("本地摘录"))
                        + (stale ? (week ? QStringLiteral(" · 资料已更新 · 旧周报") : QStringLiteral(" · 资料已更新 · 旧日报"))
                                 : QString())
                        + (report && report->notice ? QStringLiteral(" · ") + *report->notice : QString()));
    // At most one of the three buttons shows. A full report to go to comes first, then a smart
    // one; 智能整理 appears only when there is neither and the present report has no credit or is
    // stale. With a credited, fresh report all three can be hidden.
    const bool full = m_desk.reports().hasFullReport();
    const bool smart = !full && m_desk.reports().hasSmartReport();
    m_showFull->setVisible(full);
    m_showSmart->setVisible(smart);
    // A stale smart report can be made again from the changed material.
    m_smart->setVisible(!full && !smart && report && (!report->credit || stale));
    const bool summary = report && report->summary && !report->summary->isEmpty();
    m_summary->setVisible(summary);
    m_summary->setText(summary ? *report->summary : QString());
}

void ReportHeader::copy()
{
    m_desk.takeReport(false);
    // Pressed at 0 and again at 1000 ms, the checkmark goes at 1600, when the first timer ends;
    // the second, at 2600, finds nothing to change.
    setCopied(true);
    // Each press waits on its own; the first to end brings the copy icon back.
    QTimer::singleShot(copyConfirmation, Qt::PreciseTimer, this, [this] { setCopied(false); });
}

// Sets the icon at once, without waiting for a sync(). copiedChanged is emitted on real changes
// only, so a second press under the checkmark emits nothing.
void ReportHeader::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copy->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    Q_EMIT copiedChanged(copied);
}
