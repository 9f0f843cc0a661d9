#include "ImportPanel.h"

#include "desk/Desk.h"
#include "ui/Theme.h"
#include "ui/widgets/ProminentButton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 412;
constexpr int padding = 28;

/// An on/off switch: a track that fills with the accent when on, and a round knob.
class Switch final : public QAbstractButton
{
public:
    explicit Switch(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(QPointF(0, 0), QSizeF(sizeHint())).adjusted(1, 1, -1, -1)
                                 .translated(0, (height() - sizeHint().height()) / 2.0);
        QColor fill = isChecked() ? Theme::fill() : palette().color(QPalette::Mid);
        if (!isEnabled())
            fill = Theme::faded(fill, 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::faded(Theme::stamp(), 0.5), 2));
            painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
        }
    }
};

/// The text laid out in at most two lines of width, the second cut short with "…".
QString twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid())
        return text;
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    if (!second.isValid()) {
        layout.endLayout();
        return text;
    }
    second.setLineWidth(width);
    layout.endLayout();
    const qsizetype cut = second.textStart();
    const QString rest = QFontMetrics(font).elidedText(text.mid(cut), Qt::ElideRight, width);
    return text.left(cut) + QLatin1Char('\n') + rest;
}

} // namespace

const QStringList ImportPanel::fixedSources = {
    QStringLiteral("录音卡"), QStringLiteral("安克录音豆"), QStringLiteral("录音笔"),
    QStringLiteral("手机"),   QStringLiteral("电脑"),       QStringLiteral("其他设备"),
};

ImportPanel::ImportPanel(Desk &desk, std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent)
    , m_desk(desk)
    , m_dismiss(std::move(dismiss))
{
    setWindowTitle(QStringLiteral("导入录音"));
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setFixedWidth(panelWidth);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(20);
    // The height follows the content.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto heading = new QLabel(QStringLiteral("导入录音"), this);
    heading->setFont(Theme::font(17, QFont::Bold));
    column->addWidget(heading);

    m_files = new QLabel(this);
    m_files->setObjectName(QStringLiteral("files"));
    QPalette secondary = m_files->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
    m_files->setPalette(secondary);
    m_files->setFixedWidth(panelWidth - 2 * padding);
    column->addWidget(m_files);

    auto startRow = new QHBoxLayout;
    startRow->setSpacing(8);
    auto startLabel = new QLabel(QStringLiteral("录音时间"), this);
    m_start = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_start->setCalendarPopup(true);
    m_start->setAccessibleName(startLabel->text());
    startLabel->setBuddy(m_start);
    startRow->addWidget(startLabel);
    startRow->addWidget(m_start);
    startRow->addStretch();
    column->addLayout(startRow);

    auto sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    auto sourceLabel = new QLabel(QStringLiteral("录音来源"), this);
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("source"));
    m_source->addItems(fixedSources);
    m_source->setCurrentIndex(0);
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_source->setAccessibleName(sourceLabel->text());
    sourceLabel->setBuddy(m_source);
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(m_source);
    sourceRow->addStretch();
    column->addLayout(sourceRow);

    auto transcribeRow = new QHBoxLayout;
    auto transcribeLabel = new QLabel(QStringLiteral("导入后在本机转写中文"), this);
    m_transcribe = new Switch(this);
    m_transcribe->setObjectName(QStringLiteral("transcribe"));
    m_transcribe->setText(transcribeLabel->text()); // for accessibility; the label draws it
    m_transcribe->setAccessibleName(transcribeLabel->text());
    m_transcribe->setChecked(true);
    transcribeLabel->setBuddy(m_transcribe);
    transcribeRow->addWidget(transcribeLabel);
    transcribeRow->addStretch();
    transcribeRow->addWidget(m_transcribe);
    column->addLayout(transcribeRow);

    auto note = new QLabel(QStringLiteral("原文件保留，副本存入「我的录音」。"), this);
    note->setPalette(secondary);
    column->addWidget(note);

    auto bottom = new QHBoxLayout;
    bottom->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    m_confirm = new ProminentButton(QString(), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    for (QWidget *control : std::initializer_list<QWidget *>{m_start, m_source, m_cancel, m_confirm})
        control->setFixedHeight(24);
    m_start->setMinimumWidth(m_start->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 40);

    showFiles();
    updateConfirm();
    connect(&m_desk, &Desk::importsChanged, this, &ImportPanel::showFiles);
    connect(m_transcribe, &QAbstractButton::toggled, this, &ImportPanel::updateConfirm);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
        else
            reject();
    });
    connect(m_confirm, &QPushButton::clicked, this, &ImportPanel::confirm);
    m_confirm->setFocus();
}

void ImportPanel::showFiles()
{
    const QStringList files = m_desk.imports();
    const QString text = files.size() == 1
        ? QFileInfo(files.constFirst()).fileName()
        : QString::number(files.size()) + QStringLiteral(" 段录音将使用相同的时间和来源");
    m_files->setToolTip(files.size() == 1 ? text : QString());
    m_files->setText(twoLines(text, m_files->font(), m_files->width()));
}

void ImportPanel::updateConfirm()
{
    m_confirm->setText(m_transcribe->isChecked() ? QStringLiteral("导入并转写") : QStringLiteral("导入"));
}

void ImportPanel::confirm()
{
    // The import runs on behind the window after the sheet has gone; the library footer tells of it.
    m_desk.addFiles(m_start->dateTime(), m_source->currentText(), m_transcribe->isChecked());
    if (m_dismiss)
        m_dismiss();
    else
        accept();
}

ImportPanel *ImportPanel::present(Desk &desk, QWidget *window)
{
    for (ImportPanel *open : window->findChildren<ImportPanel *>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible())
            return open;
    }
    auto panel = new ImportPanel(desk, {}, window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<Desk> watched(&desk);
    connect(panel, &QDialog::finished, &desk, [watched] {
        if (watched)
            watched->setImportSheet(false);
    });
    connect(&desk, &Desk::importSheetChanged, panel, [panel, watched] {
        if (watched && !watched->importSheet() && panel->isVisible())
            panel->reject();
    });
    panel->open();
    return panel;
}

void ImportPanel::follow(Desk &desk, QWidget *window)
{
    connect(&desk, &Desk::importSheetChanged, window, [&desk, window] {
        if (desk.importSheet())
            present(desk, window);
    });
}
