#pragma once

#include <QWidget>

class Desk;
class PlainButton;
class QLabel;
class QPushButton;
class SegmentedPicker;

/// Above the report: the template picker with the copy and export buttons, the line that
/// tells what the report covers with the buttons that change it, and the report's summary.
/// The header keeps only the copy confirmation; everything else comes from the desk.
class ReportHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportHeader)

public:
    explicit ReportHeader(Desk &desk, QWidget *parent = nullptr);

    /// Shows what the desk holds now.
    void sync();

    /// True for 1.6 seconds after the report was copied; the copy button shows a checkmark.
    bool copied() const { return m_copied; }

    /// The export button's title for a template, of the day or of the week.
    static QString exportTitle(const QString &templateName, bool week = false);

    SegmentedPicker *templatePicker() const { return m_templatePicker; }
    PlainButton *copyButton() const { return m_copy; }
    QPushButton *exportButton() const { return m_export; }
    QLabel *coverageLine() const { return m_coverage; }

Q_SIGNALS:
    /// Is emitted when copied() changes.
    void copiedChanged(bool copied);

private:
    void copy();
    void setCopied(bool copied);

    Desk &m_desk;
    bool m_copied = false;
    SegmentedPicker *m_templatePicker;
    PlainButton *m_copy;
    QPushButton *m_export;
    QLabel *m_coverage;
    QPushButton *m_showFull;
    QPushButton *m_showSmart;
    QPushButton *m_smart;
    QLabel *m_summary;
};
