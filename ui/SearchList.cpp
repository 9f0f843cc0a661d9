/*
 * Shows the hits of the library search as a list under a status line and emits the one the user
 * picks. follow() copies hits, query and date from the search into SearchModel, and SearchDelegate
 * paints each row from the model's hit, with the matches marked by layoutText(). Clicking a row or
 * activating it ends in chooseCurrent(), which emits chosen(). Row height is fixed by the
 * constants at the top, which sizeHint() and paint() share and must go on sharing for the text to
 * fit its row.
 */
#include "ui/SearchList.h"

#include "desk/parts/LibrarySearch.h"
#include "records/Clock.h"
#include "records/Recording.h"
#include "ui/Theme.h"

#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

constexpr int padV = 8;
constexpr int padH = 10;
constexpr int headingGap = 3;
constexpr int bodyLines = 2;

QFont headingFont() { return Theme::font(12); }
QFont bodyFont() { return Theme::font(13); }

// The line laid out in at most two lines of the width, its matches marked; a match that
// lies further on brings the start of the shown text to it.
struct Shown
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// Finds the matches in the full text, cuts the start off if the first match lies too far on, and
// moves the ranges to fit the shortened text. The line breaking itself is left to paint().
Shown layoutText(const QString &text, const QString &query, qreal width, const QColor &ink)
{
    const auto ranges = SearchIndex::matches(text, query);
    const QFontMetricsF metrics(bodyFont());
    Shown shown{text, {}};
    // Roughly the characters of one and a half lines: a match after that is brought forward.
    const qsizetype room = qsizetype(width * 1.5 / qMax(1.0, metrics.horizontalAdvance(QChar(0x4e2d))));
    qsizetype cut = 0;
    // Some text before the match is kept for context, at most 8 characters. With room for 30 and a
    // first match at 50, the cut is 50 - 8 = 42.
    if (!ranges.isEmpty() && ranges.first().first > room)
        cut = ranges.first().first - qMin<qsizetype>(8, room / 2);
    if (cut > 0)
        shown.text = QStringLiteral("…") + text.mid(cut);
    QTextCharFormat marked;
    marked.setForeground(ink);
    marked.setFontWeight(QFont::DemiBold);
    // Maps positions in the full text to the shown one, where the ellipsis takes one place. With a
    // cut at 42 the shift is -41, and a match at 50 is marked at 9.
    const qsizetype shift = cut > 0 ? 1 - cut : 0;
    for (const auto &[start, length] : ranges) {
        // A match that ends before the cut is dropped; one that straddles it is trimmed below so
        // that the marking starts after the ellipsis and the length shrinks to match.
        if (start + length + shift <= (cut > 0 ? 1 : 0))
            continue;
        const qsizetype from = qMax<qsizetype>(start + shift, cut > 0 ? 1 : 0);
        shown.formats.append({int(from), int(start + length + shift - from), marked});
    }
    return shown;
}

} // namespace

// The three values change inside one reset, so the view can't paint new hits with an old query. A
// reset also clears the view's current row and selection, which is why follow() avoids needless
// ones.
void SearchModel::setHits(const QList<SearchHit> &hits, const QString &query, const QDate &today)
{
    beginResetModel();
    m_hits = hits;
    m_query = query;
    m_today = today;
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int SearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant SearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_hits.size())
        return {};
    const SearchHit &hit = m_hits.at(index.row());
    // The delegate doesn't use this text; it serves tooltips and screen readers, and holds the
    // full line where the painted row is cut to two.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return SearchList::heading(hit, m_today) + QLatin1Char('\n') + hit.text;
    return {};
}

// The same height for each row, whatever its text, as the view's uniform item sizes require: 16 of
// padding, the heading's height, a gap of 3 and two body lines.
QSize SearchDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, 2 * padV + QFontMetrics(headingFont()).height() + headingGap
                          + bodyLines * QFontMetrics(bodyFont()).lineSpacing());
}

void SearchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The delegate reads the hit and the query from SearchModel directly, so with another model,
    // such as a proxy in between, it would paint nothing.
    const auto *model = qobject_cast<const SearchModel *>(index.model());
    if (!model)
        return;
    const SearchHit &hit = model->hit(index.row());
    const QPalette &palette = option.palette;
    const QColor stamp = Theme::stamp();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // One pixel less above and below leaves a gap of two between the backgrounds of neighbouring
    // rows.
    const QRectF box = QRectF(option.rect).adjusted(0, 1, 0, -1);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected || (option.state & QStyle::State_MouseOver)) {
        QPainterPath back;
        back.addRoundedRect(box, 10, 10);
        painter->fillPath(back, Theme::faded(stamp, selected ? 0.09 : 0.05));
    }
    if ((option.state & QStyle::State_HasFocus) && selected) {
        painter->setPen(QPen(Theme::faded(stamp, 0.5), 1.5));
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
    }

    const qreal left = box.left() + padH;
    const qreal width = qMax(1.0, box.width() - 2 * padH);
    const QFontMetricsF headingMetrics(headingFont());
    // The box already starts one pixel into the row, so taking one off here puts the text exactly
    // padV below the row's top, as sizeHint() reckons.
    qreal y = box.top() + padV - 1;
    painter->setFont(headingFont());
    painter->setPen(Theme::secondary(palette));
    painter->drawText(QRectF(left, y, width, headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      headingMetrics.elidedText(SearchList::heading(hit, model->today()), Qt::ElideRight, width));
    y += headingMetrics.height() + headingGap;

    Shown shown = layoutText(hit.text, model->query(), width, Theme::stampInk(palette));
    QTextLayout layout(shown.text, bodyFont());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    layout.setFormats(shown.formats);
    layout.beginLayout();
    qreal lineY = 0;
    int lines = 0;
    bool more = false;
    // A third line is created only to learn that the text goes on. It is never drawn, but it does
    // count in lineCount(), hence the bound in the drawing loop below.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (lines == bodyLines) {
            more = true;
            break;
        }
        // The last shown line keeps room for the ellipsis.
        line.setLineWidth(lines == bodyLines - 1 ? width - QFontMetricsF(bodyFont()).horizontalAdvance(QStringLiteral("…"))
                                                 : width);
        line.setPosition(QPointF(0, lineY));
        lineY += line.height();
        ++lines;
    }
    layout.endLayout();
    painter->setPen(Theme::primary(palette));
    for (int i = 0; i < layout.lineCount() && i < bodyLines; ++i)
        layout.lineAt(i).draw(painter, QPointF(left, y));
    if (more && layout.lineCount() >= bodyLines) {
        const QTextLine last = layout.lineAt(bodyLines - 1);
        painter->setFont(bodyFont());
        // drawText() with a point takes the baseline, so the ascent is added to the line's top to
        // set the ellipsis level with the text before it.
        painter->drawText(QPointF(left + last.naturalTextWidth(), y + last.y() + last.ascent()), QStringLiteral("…"));
    }
    painter->restore();
}

// Without a valid moment, the recording's own date and time text are shown as they are. Otherwise
// the day is taken from the moment too, so a line said after midnight stands under the new day
// even if the recording began the evening before.
QString SearchList::heading(const SearchHit &hit, const QDate &today)
{
    // The moment the line was said, not the recording's start.
    const QDateTime moment = Day::moment(hit.date, hit.time, hit.start);
    if (!moment.isValid())
        return Day::label(hit.date, today) + QLatin1Char(' ') + hit.time + QStringLiteral(" · ") + hit.title;
    return Day::label(Day::key(moment), today) + QLatin1Char(' ') + moment.toString(QStringLiteral("HH:mm"))
        + QStringLiteral(" · ") + hit.title;
}

SearchList::SearchList(LibrarySearch &search, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
    , m_clock(clock)
{
    auto stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(6);
    m_count = new QLabel(this);
    m_count->setFont(Theme::font(Theme::Style::Callout));
    m_count->setWordWrap(true);
    QPalette secondary = m_count->palette();
    // Setting all three groups keeps the label in the secondary colour when the window loses focus
    // or the label is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        secondary.setColor(group, QPalette::WindowText, Theme::secondary(secondary));
    m_count->setPalette(secondary);
    stack->addWidget(m_count);

    m_model = new SearchModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("searchHits"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new SearchDelegate(m_view));
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without mouse tracking, moves with no button held wouldn't reach the view, and the
    // delegate's hover background depends on them.
    m_view->setMouseTracking(true);
    m_view->setAttribute(Qt::WA_Hover);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAccessibleName(QStringLiteral("搜索结果"));
    stack->addWidget(m_view, 1);

    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_view->setCurrentIndex(index);
        chooseCurrent();
    });
    connect(m_view, &QListView::activated, this, [this] { chooseCurrent(); });
    connect(&m_search, &LibrarySearch::searchHitsChanged, this, &SearchList::follow);
    connect(&m_search, &LibrarySearch::searchStatusChanged, this, &SearchList::follow);
    // The same hits can come back for a longer text, whose matches are marked anew.
    connect(&m_search, &LibrarySearch::searchTextChanged, this, &SearchList::follow);
    follow();
}

// The status is set on each call, but the model is reset only if something it paints from has
// changed. The date is compared as well because the day labels in the headings are worded relative
// to today.
void SearchList::follow()
{
    m_count->setText(m_search.searchStatus());
    const QList<SearchHit> hits = m_search.searchHits();
    const QDate today = m_clock.today();
    if (m_model->hits() != hits || m_model->query() != m_search.searchText() || m_model->today() != today)
        m_model->setHits(hits, m_search.searchText(), today);
}

// With no current row, as after a reset, the first hit is taken and made current, so choosing
// right after a search opens the top result. An empty list emits nothing.
void SearchList::chooseCurrent()
{
    if (m_model->rowCount() == 0)
        return;
    QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) {
        current = m_model->index(0);
        m_view->setCurrentIndex(current);
    }
    // A copy: opening the day can bring new hits into the model.
    const SearchHit hit = m_model->hit(current.row());
    Q_EMIT chosen(hit);
}
