#pragma once

class QLabel;

#include <QColor>
#include <QWidget>

#include <functional>

/// A thin line between panes or blocks.
class Divider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Divider)

public:
    explicit Divider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
};

/// Text limited to a number of lines, the last one elided; wraps Chinese anywhere.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    ElidedLabel(int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    /// The colour role of the text, or a fixed colour when set.
    void setColour(std::function<QColor(const QPalette &)> colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList lines(int width) const;

    QString m_text;
    int m_maxLines;
    std::function<QColor(const QPalette &)> m_colour;
};

/// Lays out text wrapped to a width with extra space between lines; returns its height and,
/// when a painter is given, draws it there with its top-left corner at the origin.
int wrappedText(QPainter *painter, const QString &text, const QFont &font, int width, int lineSpacing);

/// Draws a widget's text in the secondary colour of its palette.
void makeSecondary(QWidget *widget);
/// A label in the font given and the secondary colour.
QLabel *quietLabel(const QString &text, const QFont &font, QWidget *parent);
/// A slim scroll bar that stays out of the way of the rows beside it.
void makeSlimScrollBars(QWidget *scrollArea);
