#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

/// A row of mutually exclusive options drawn as one control: a quiet track with the chosen
/// option filled in stamp.
///
/// The picker holds no state of its own beyond which option shows as chosen; owners set it
/// from their model with setCurrentIndex() and learn of the user's choice through activated().
class SegmentedPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedPicker)

public:
    enum class Size { Regular, Large };

    /// label is the accessible name: the picker shows no label of its own.
    SegmentedPicker(const QString &label, const QStringList &options, QWidget *parent = nullptr);

    void setOptions(const QStringList &options);
    QStringList options() const { return m_options; }
    int count() const { return int(m_options.size()); }

    /// -1 when no option shows as chosen.
    int currentIndex() const;
    /// Shows the option as chosen without emitting activated().
    void setCurrentIndex(int index);

    void setControlSize(Size size);
    /// The button drawing one option; for keyboard focus and for tests.
    QAbstractButton *button(int index) const;

Q_SIGNALS:
    /// Is emitted when the user picks an option, also the one already chosen.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    QStringList m_options;
    QButtonGroup *m_group;
    Size m_size = Size::Regular;
};
