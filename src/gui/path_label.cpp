/*
 * Draws a path on a single line and keeps the label's width in step with its text, font, position
 * and parent. The text keeps the form made by pathToText; shownPath is applied only when the path
 * is measured, drawn or put in the tooltip. Construction, setPath, font changes, moves and the
 * parent's resizes lead to fitToRoom, and paintEvent then elides to the width the label has at
 * that moment.
 */
#include "path_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

#include "path_text.h"

namespace dbf2ext {

namespace {

// Measuring, eliding and drawing share these flags, so the width reserved matches the text drawn.
constexpr int kTextFlags = Qt::TextSingleLine;

// A tooltip that Qt would take for rich text (a path such as "/d/<b>x</b>.dbf") is shown as plain text.
QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace

TPathLabel::TPathLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    // A parent's resize reaches no handler of the child, so the label watches its parent's events.
    if (parent != nullptr) parent->installEventFilter(this);
    fitToRoom();
}

void TPathLabel::setPath(const QString& text, const QString& details)
{
    setText(text);
    const QString whole = shownPath(text);
    setToolTip(plainToolTip(details.isEmpty() ? whole : whole + QLatin1Char('\n') + details));
    fitToRoom();
    update();
}

QString TPathLabel::shownText() const
{
    return fontMetrics().elidedText(shownPath(text()), Qt::ElideMiddle, contentsRect().width(), kTextFlags);
}

QSize TPathLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize textSize = fontMetrics().size(kTextFlags, shownPath(text()));
    return textSize.grownBy(margins) + QSize(2 * margin(), 2 * margin());
}

QSize TPathLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text, which is then elided.
    return {0, sizeHint().height()};
}

bool TPathLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) fitToRoom();
    return QLabel::eventFilter(watched, event);
}

void TPathLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitToRoom();
}

void TPathLabel::moveEvent(QMoveEvent* event)
{
    QLabel::moveEvent(event);
    fitToRoom();
}

void TPathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int align = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())) | kTextFlags;
    style()->drawItemText(&painter, contentsRect(), align, palette(), isEnabled(), shownText(), foregroundRole());
}

void TPathLabel::fitToRoom()
{
    const QSize wanted = sizeHint();
    const QWidget* parent = parentWidget();
    // With a parent 300 wide and the label at x 40, the room is 260; a label starting beyond the
    // right edge gets 0, not a negative width.
    const int room = parent == nullptr ? wanted.width() : std::max(0, parent->width() - x());
    resize(std::min(wanted.width(), room), wanted.height());
}

}  // namespace dbf2ext
