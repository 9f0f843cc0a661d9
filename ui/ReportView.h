#pragma once

#include <QWidget>

class Desk;
struct ResultPage;

/// A report page as the daily report shows it: each section's symbol and heading over its
/// quotes, or a quiet line when the page has no sections.
class ReportView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportView)

public:
    ReportView(Desk &desk, const ResultPage &report, QWidget *parent = nullptr);

    /// The symbol drawn before a section's heading.
    static QString groupIcon(const QString &heading);
};
