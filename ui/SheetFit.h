#pragma once

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

/// How high a sheet may be on a low screen (1024 × 600 and the like): sheets that would be
/// taller scroll their middle and keep their buttons in sight.
namespace SheetFit {

/// The free height of the screen the sheet's window is on, less the frame the window
/// manager draws round a window there (the window's own is the best guess before the sheet
/// shows).
inline int room(const QWidget *sheet)
{
    const QWidget *window = sheet->parentWidget() ? sheet->parentWidget()->window() : sheet;
    const QScreen *screen = window->screen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    const int frame = window->frameGeometry().height() - window->geometry().height();
    return screen->availableGeometry().height() - frame;
}

/// Sizes a sheet whose middle scrolls (Body) to all it asks for, as far as its screen
/// allows: Qt would give a window no more than two thirds of the screen.
inline void fit(QWidget *sheet)
{
    const int height = room(sheet);
    sheet->setMaximumHeight(height);
    QSize size = sheet->sizeHint().boundedTo(QSize(QWIDGETSIZE_MAX, height));
    if (const QScreen *screen = sheet->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    sheet->resize(size.expandedTo(sheet->minimumSizeHint()));
}

/// A scroll area that asks for the whole of its content, so that it scrolls only where the
/// sheet is held lower than that.
class Body final : public QScrollArea
{
public:
    explicit Body(QWidget *content, QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
    }

    QSize sizeHint() const override
    {
        // Room for the scroll bar too, so that its coming does not squeeze the content.
        return widget()->sizeHint() + QSize(verticalScrollBar()->sizeHint().width(), 0);
    }
    QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), 80}; }
};

} // namespace SheetFit
