/*
 * Draws a track and lays one checkable Segment per option over it, while a button group keeps at
 * most one of them checked. setOptions() stores the texts and rebuild() creates the segments,
 * giving each its list index as group id; currentIndex(), setCurrentIndex(), button() and
 * activated() all speak in that id. The choice lives only in the group, so it has to be read
 * before the segments are replaced. User clicks reach the owner through idClicked, which
 * setChecked() does not cause, so a choice set from code emits nothing.
 */
#include "ui/widgets/SegmentedPicker.h"

#include "ui/Theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// Keeps the segments off the track's outline, which the picker paints beneath its children.
constexpr int trackInset = 2;

/// One option of the picker; it paints only its own label and fill.
class Segment final : public QAbstractButton
{
public:
    Segment(const QString &text, int height, QWidget *parent)
        : QAbstractButton(parent)
        , m_height(height)
    {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setControlHeight(int height)
    {
        m_height = height;
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The padding grows with the height: 2 * (11 + 2) = 26 at height 22, and 2 * (14 + 2) = 32
        // at height 28.
        return {metrics.horizontalAdvance(text()) + 2 * (m_height / 2 + 2), m_height};
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The 12 exceeds the 8 that paintEvent() takes off for its side margins, so the text is
        // not elided at this width.
        return {metrics.horizontalAdvance(text()) + 12, m_height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            QColor fill = Theme::fill();
            if (!isEnabled())
                fill = Theme::faded(fill, 0.45);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 5, 5);
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::faded(Theme::primary(palette()), 0.07));
            painter.drawRoundedRect(box, 5, 5);
        }
        if (hasFocus()) {
            // White inside the picked segment, where the accent would not show.
            painter.setPen(QPen(isChecked() ? QColor(Qt::white) : Theme::stamp(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
        QColor ink = isChecked() ? QColor(Qt::white) : Theme::primary(palette());
        if (!isEnabled())
            ink = Theme::faded(ink, 0.45);
        painter.setPen(ink);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width() - 8));
    }

    void enterEvent(QEnterEvent *event) override
    {
        // The hover tint depends on underMouse(), so entering and leaving both need a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    int m_height;
};

int heightFor(SegmentedPicker::Size size)
{
    return size == SegmentedPicker::Size::Large ? 28 : 22;
}

} // namespace

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &options, QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(label);
    setToolTip(QString());
    m_group->setExclusive(true);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    row->setSpacing(2);
    // Connected to the group rather than to the segments, so the connection outlasts every
    // rebuild().
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::activated);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setOptions(options);
}

void SegmentedPicker::setOptions(const QStringList &options)
{
    // An equal list leaves the segments in place, and with them the keyboard focus.
    if (options == m_options)
        return;
    m_options = options;
    rebuild();
}

void SegmentedPicker::rebuild()
{
    // Read the choice first: it is lost once the checked segment leaves the group.
    const int chosen = currentIndex();
    // buttons() returns its own list, so removing from the group does not disturb the loop.
    for (QAbstractButton *old : m_group->buttons()) {
        m_group->removeButton(old);
        delete old;
    }
    // The cast relies on the constructor installing this row before it calls setOptions().
    auto row = static_cast<QHBoxLayout *>(layout());
    for (int i = 0; i < m_options.size(); ++i) {
        auto segment = new Segment(m_options.at(i), heightFor(m_size), this);
        segment->setFont(m_size == Size::Large ? Theme::font(13) : Theme::font(12));
        segment->setAccessibleName(m_options.at(i));
        m_group->addButton(segment, i);
        row->addWidget(segment, 1);
    }
    // The choice is carried over by index, not by text. If 2 was chosen and the new list has two
    // options, there is no button 2 and nothing ends up checked.
    setCurrentIndex(chosen);
}

int SegmentedPicker::currentIndex() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // An index without a segment, such as -1, gives null here and clears the choice below.
    if (QAbstractButton *button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button, so let go for a moment.
    if (QAbstractButton *checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

void SegmentedPicker::setControlSize(Size size)
{
    if (size == m_size)
        return;
    m_size = size;
    for (QAbstractButton *button : m_group->buttons()) {
        // The cast holds because rebuild() is the only place that adds to the group, and it adds
        // only Segments.
        static_cast<Segment *>(button)->setControlHeight(heightFor(size));
        button->setFont(size == Size::Large ? Theme::font(13) : Theme::font(12));
    }
    updateGeometry();
}

// Null for an index without an option. setOptions() with a different list deletes the segments, so
// do not keep the pointer across it.
QAbstractButton *SegmentedPicker::button(int index) const
{
    return m_group->button(index);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = Theme::primary(palette());
    painter.setPen(QPen(Theme::faded(ink, 0.12), 1));
    painter.setBrush(Theme::faded(ink, 0.05));
    painter.drawRoundedRect(track, 7, 7);
}

void SegmentedPicker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
