/*
 * Shows a program held in a TProgramText and decodes only the lines a paint reaches. Scroll ranges
 * come from the line count, the longest line's byte count times the width of a digit, and the
 * widest line a paint has measured, so they can grow after a paint. The user's clicks and keys go
 * through SelectByUser, which alone emits lineSelected. setCurrentLine and setSelectedLine scroll
 * in different ways, and marks live in a map keyed by line.
 */
#include "program_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>

namespace {

// Widths in pixels, except kTabWidth, which counts columns of the decoded line.
constexpr int kMarkStripe = 5;
constexpr int kTabWidth = 8;
constexpr int kTextPad = 4;
// Lines kept around the current line when the view follows it.
constexpr int kContext = 2;

const QColor kCurrentBack(255, 236, 160);
const QColor kCurrentArrow(200, 120, 0);
const QColor kErrorMark(215, 40, 40);
const QColor kWarningMark(235, 160, 0);

// UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise; tabs expanded and
// other control characters shown as a middle dot.
QString Decode(std::string_view bytes)
{
    // One pass finds both facts: an all-ASCII line skips the UTF-8 decoder, and a line without
    // control bytes is returned as decoded, with no copy.
    bool ascii = true;
    bool plain = true;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        ascii = ascii && c < 0x80;
        plain = plain && c >= 0x20 && c != 0x7F;
    }
    const QString s = ascii ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                            : DecodeProgramLine(bytes);
    if (plain)
        return s;
    QString out;
    out.reserve(s.size() + 16);
    for (const QChar c : s) {
        if (c == u'\t') {
            // Tab stops every kTabWidth columns of the output so far; for example, with 3
            // characters written a tab adds 5 spaces, and with 8 it adds 8.
            out.append(QString(kTabWidth - out.size() % kTabWidth, u' '));
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // Each control character still takes one column, so later tabs line up as in the
            // bytes.
            out.append(QChar(0x00B7));
        } else {
            out.append(c);
        }
    }
    return out;
}

// Counts decimal digits; any n below 10, zero and negatives included, gives 1, and 1000000 gives
// 7.
int Digits(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

QString DecodeProgramLine(std::string_view bytes)
{
    // Stateless, so each line is decoded on its own. Any invalid sequence makes the whole line
    // Latin-1, which maps each byte to one character and cannot fail.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : s;
}

TProgramView::TProgramView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setAccessibleName(tr("Programm"));
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // paintEvent fills every pixel of the viewport itself.
    viewport()->setAutoFillBackground(false);
    // Metrics come from the real font before any text arrives, so the first scroll ranges are
    // right.
    UpdateMetrics();
}

void TProgramView::setText(QByteArray text)
{
    // The pointer and size are taken from the QByteArray the shared_ptr holds; moving the
    // shared_ptr into TProgramText does not relocate that array.
    auto owner = std::make_shared<QByteArray>(std::move(text));
    const char *data = owner->constData();
    const size_t size = static_cast<size_t>(owner->size());
    setProgramText(TProgramText(std::move(owner), data, size));
}

void TProgramView::setText(std::string text)
{
    setProgramText(TProgramText(std::move(text)));
}

void TProgramView::setProgramText(TProgramText text)
{
    text_ = std::move(text);
    marks_.clear();
    current_ = -1;
    selected_ = -1;
    widestSeen_ = 0;
    // At least three digits, so small programs share one gutter width; 12345 lines give five.
    digits_ = std::max(3, Digits(lineCount()));
    // The ranges are set for the new line count before the values are reset, so setValue(0) is not
    // clamped against the old range.
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

QString TProgramView::lineText(int n) const
{
    if (n < 0 || n >= lineCount())
        return {};
    return Decode(text_.Line(static_cast<size_t>(n)));
}

QString TProgramView::lineNumberText(int n) const
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(n + 1);
}

void TProgramView::setCurrentLine(int n)
{
    // Any out-of-range value means no current line.
    if (n < -1 || n >= lineCount())
        n = -1;
    if (n == current_)
        return;
    current_ = n;
    if (n >= 0) {
        // Once the line leaves the view, show it a third down, so that the
        // lines to come are visible too.
        const int first = firstVisibleLine();
        const int rows = visibleLineCount();
        const int ctx = std::min(kContext, (rows - 1) / 2);
        if (n < first + ctx || n > first + rows - 1 - ctx)
            verticalScrollBar()->setValue(n - rows / 3);
    }
    viewport()->update();
}

void TProgramView::setSelectedLine(int n)
{
    if (n < -1 || n >= lineCount())
        n = -1;
    // Done before the equality check, so selecting the same line again still brings it back into
    // view.
    if (n >= 0)
        EnsureVisible(n, kContext);
    if (n == selected_)
        return;
    selected_ = n;
    viewport()->update();
}

void TProgramView::markLine(int n, MarkKind kind)
{
    if (n < 0 || n >= lineCount())
        return;
    // None removes the entry, so the map holds only marked lines.
    if (kind == MarkKind::None)
        marks_.erase(n);
    else
        marks_[n] = kind;
    viewport()->update();
}

TProgramView::MarkKind TProgramView::mark(int n) const
{
    const auto it = marks_.find(n);
    return it == marks_.end() ? MarkKind::None : it->second;
}

void TProgramView::clearMarks()
{
    marks_.clear();
    viewport()->update();
}

int TProgramView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TProgramView::visibleLineCount() const
{
    // Only whole rows count, and never fewer than one, so page steps and the context arithmetic
    // stay positive in a tiny viewport.
    return std::max(1, viewport()->height() / lineHeight_);
}

void TProgramView::scrollToLine(int n)
{
    verticalScrollBar()->setValue(n);
}

int TProgramView::lineAt(const QPoint &viewportPos) const
{
    if (viewportPos.y() < 0)
        return -1;
    // Only y matters; a point in the gutter still names its line.
    const int n = firstVisibleLine() + viewportPos.y() / lineHeight_;
    return n < lineCount() ? n : -1;
}

QRect TProgramView::lineRect(int n) const
{
    const int row = n - firstVisibleLine();
    if (n < 0 || n >= lineCount() || row < 0 || row * lineHeight_ >= viewport()->height())
        return {};
    return QRect(0, row * lineHeight_, viewport()->width(), lineHeight_);
}

int TProgramView::gutterWidth() const
{
    // Stripe, 4-pixel gap, the digits, one character for the arrow, 4-pixel gap: with digits 8
    // pixels wide and three digits, 5 + 4 + 24 + 8 + 4 = 45.
    return kMarkStripe + 4 + digits_ * charWidth_ + charWidth_ + 4;
}

void TProgramView::UpdateMetrics()
{
    const QFontMetrics fm(font());
    // Kept at least 1 because visibleLineCount and lineAt divide by it.
    lineHeight_ = std::max(1, fm.lineSpacing());
    charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    ascent_ = fm.ascent();
    // Widths measured in the old font no longer apply.
    widestSeen_ = 0;
    UpdateScrollBars();
}

void TProgramView::UpdateScrollBars()
{
    const int rows = visibleLineCount();
    QScrollBar *v = verticalScrollBar();
    // The range lets the last line sit at the bottom: 1000 lines in 30 rows give 0 to 970.
    v->setRange(0, std::max(0, lineCount() - rows));
    v->setPageStep(rows);
    v->setSingleStep(1);
    const int textArea = std::max(0, viewport()->width() - gutterWidth() - kTextPad);
    // Counted in 64 bits so that long lines cannot overflow the multiplication, then capped at 1
    // << 24 pixels before it is narrowed to int.
    const qint64 longest = static_cast<qint64>(text_.LongestLine()) * charWidth_;
    const int width = static_cast<int>(std::min<qint64>(std::max<qint64>(longest, widestSeen_), 1 << 24));
    QScrollBar *h = horizontalScrollBar();
    // One extra character of room lets the end of the widest line scroll fully into view.
    h->setRange(0, std::max(0, width + charWidth_ - textArea));
    h->setPageStep(std::max(1, textArea));
    h->setSingleStep(charWidth_ * 4);
}

bool TProgramView::EnsureVisible(int n, int context)
{
    const int first = firstVisibleLine();
    const int rows = visibleLineCount();
    // Context cannot exceed half of the remaining rows: 3 rows allow 1, a single row allows none.
    const int ctx = std::min(context, (rows - 1) / 2);
    int top = first;
    if (n < first + ctx)
        top = n - ctx;
    else if (n > first + rows - 1 - ctx)
        top = n - rows + 1 + ctx;
    if (top == first)
        return false;
    verticalScrollBar()->setValue(top);
    return true;
}

void TProgramView::SelectByUser(int n)
{
    if (lineCount() == 0)
        return;
    // Keys that run past either end stop at the first or the last line. `changed` is taken before
    // setSelectedLine, which updates selected_.
    n = std::clamp(n, 0, lineCount() - 1);
    const bool changed = n != selected_;
    setSelectedLine(n);
    if (changed)
        emit lineSelected(n);
}

void TProgramView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette &pal = palette();
    const int w = viewport()->width();
    const int h = viewport()->height();
    const int gutter = gutterWidth();
    p.fillRect(QRect(0, 0, gutter, h), pal.color(QPalette::Window));
    p.fillRect(QRect(gutter, 0, w - gutter, h), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(gutter - 1, 0, gutter - 1, h);

    const int first = firstVisibleLine();
    const int textX = gutter + kTextPad - horizontalScrollBar()->value();
    const QFontMetrics fm(font());
    QFont bold = font();
    bold.setBold(true);
    const QColor numberColour = pal.color(QPalette::PlaceholderText);
    // Starts from the widest width seen so far, so the recorded width only grows.
    int widest = widestSeen_;
    // Rows are painted while their top lies inside the viewport, so a partly visible last row is
    // drawn too.
    for (int row = 0; row * lineHeight_ < h; ++row) {
        const int n = first + row;
        if (n >= lineCount())
            break;
        const int y = row * lineHeight_;
        const QRect band(gutter, y, w - gutter, lineHeight_);
        QColor textColour = pal.color(QPalette::Text);
        // The selection colour wins over the current-line band, but the gutter still shows the
        // current line.
        if (n == selected_) {
            p.fillRect(band, pal.color(QPalette::Highlight));
            textColour = pal.color(QPalette::HighlightedText);
        } else if (n == current_) {
            p.fillRect(band, kCurrentBack);
            textColour = Qt::black;
        }
        if (n == current_)
            p.fillRect(QRect(kMarkStripe, y, gutter - kMarkStripe - 1, lineHeight_), kCurrentBack);
        if (const MarkKind m = mark(n); m != MarkKind::None)
            p.fillRect(QRect(0, y, kMarkStripe, lineHeight_),
                       m == MarkKind::Error ? kErrorMark : kWarningMark);

        // Line number, right-aligned before the arrow column.
        const QRect numberRect(kMarkStripe + 2, y, gutter - kMarkStripe - 2 - charWidth_ - 4, lineHeight_);
        p.setFont(n == current_ ? bold : font());
        p.setPen(n == current_ ? QColor(Qt::black) : numberColour);
        p.drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter, lineNumberText(n));
        p.setFont(font());
        if (n == current_) {
            // A small arrow between the number and the text.
            const int ax = gutter - charWidth_ - 3;
            const int cy = y + lineHeight_ / 2;
            const int half = std::max(2, lineHeight_ / 4);
            const QPoint tri[3] = {{ax, cy - half}, {ax + std::max(3, charWidth_ - 1), cy}, {ax, cy + half}};
            p.setPen(Qt::NoPen);
            p.setBrush(kCurrentArrow);
            p.drawPolygon(tri, 3);
            p.setBrush(Qt::NoBrush);
        }

        const QString s = lineText(n);
        if (!s.isEmpty()) {
            p.save();
            // The clip keeps horizontally scrolled text out of the gutter and inside its own row.
            p.setClipRect(band);
            p.setPen(textColour);
            p.drawText(QPoint(textX, y + ascent_), s);
            p.restore();
            widest = std::max(widest, fm.horizontalAdvance(s));
        }
    }
    if (widest > widestSeen_) {
        // A line wider than its bytes promised (tabs): widen the scroll range
        // once painting is over.
        widestSeen_ = widest;
        // Queued, so the scroll bars change after this paint and not during it.
        QMetaObject::invokeMethod(this, &TProgramView::UpdateScrollBars, Qt::QueuedConnection);
    }
}

void TProgramView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void TProgramView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    // lineAt takes viewport coordinates, which is what the scroll area's mouse events carry.
    const int n = lineAt(e->position().toPoint());
    if (n >= 0)
        SelectByUser(n);
    e->accept();
}

void TProgramView::mouseReleaseEvent(QMouseEvent *e)
{
    // The press selected; the release belongs to it.
    if (e->button() == Qt::LeftButton)
        e->accept();
    else
        QAbstractScrollArea::mouseReleaseEvent(e);
}

void TProgramView::keyPressEvent(QKeyEvent *e)
{
    if (lineCount() == 0) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // One row fewer than fit, so one line stays in view across a page move: 30 rows move by 29.
    const int page = std::max(1, visibleLineCount() - 1);
    // Without a selection every movement key starts at the top line shown.
    const bool none = selected_ < 0;
    const int from = none ? firstVisibleLine() : selected_;
    int to;
    switch (e->key()) {
        case Qt::Key_Up:
            // With no selection, Up and Down select the top visible line instead of moving past
            // it.
            to = none ? from : from - 1;
            break;
        case Qt::Key_Down:
            to = none ? from : from + 1;
            break;
        case Qt::Key_PageUp:
            to = from - page;
            break;
        case Qt::Key_PageDown:
            to = from + page;
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = lineCount() - 1;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(e);
            return;
    }
    SelectByUser(to);
    e->accept();
}

// The base class is not called, since it would scroll the viewport's pixels; a repaint from the
// new scroll values is enough.
void TProgramView::scrollContentsBy(int, int)
{
    // Lines are painted from the scroll values; nothing to move.
    viewport()->update();
}

void TProgramView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    // A new font changes line height, character width and the gutter, so every metric and scroll
    // range is recomputed.
    if (e->type() == QEvent::FontChange)
        UpdateMetrics();
}
