/*
 * A line edit for a 32-bit integer, with two arrow buttons inside its right edge. The number is
 * not stored: value() parses the text each time, and setValue clamps a number and writes it as
 * text. Buttons and arrow keys both go through stepBy to setValue, so a step ends within the
 * limits. Typed text may be out of range until the focus leaves, when clampText corrects it. The
 * font is narrowed as needed so that the maximum fits beside the buttons.
 */
#include "spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace dbf2ext {

namespace {

constexpr int kButtonWidth = 15;
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;
// QLineEdit keeps this many pixels free on each side of its text, inside its text margins.
constexpr int kLineEditTextMargin = 2;
// Narrower than this and digits run into one another.
constexpr int kNarrowestStretch = 50;

QToolButton* makeArrowButton(Qt::ArrowType arrow, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    // Keeps the button itself from taking the focus; its pressed signal hands the focus to the
    // edit instead.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(7, 5));
    // A held button emits clicked again and again, so the value steps on after 400 ms and then
    // every 100 ms.
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(kRepeatDelayMs);
    button->setAutoRepeatInterval(kRepeatIntervalMs);
    return button;
}

}  // namespace

// Reads an optional sign followed by ASCII digits only. An empty text, a lone sign, spaces or a
// number outside 32 bits give nothing.
std::optional<std::int32_t> integerOfText(const QString& text)
{
    qsizetype at = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+'))) at = 1;
    if (at == text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // Checked at every digit, so the 64-bit sum cannot overflow however long the text is. One
        // above the maximum is let through here for the sake of "-2147483648"; without the minus
        // sign the test after the loop rejects it.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

TSpinEdit::TSpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t increment, QWidget* parent)
    : QLineEdit(parent), m_minimum(minimum), m_maximum(maximum), m_increment(increment),
      m_upButton(makeArrowButton(Qt::UpArrow, "upButton", this)),
      m_downButton(makeArrowButton(Qt::DownArrow, "downButton", this))
{
    // Reserves the buttons' strip, so that the text does not run beneath them.
    setTextMargins(0, 0, kButtonWidth, 0);
    for (QToolButton* button : {m_upButton, m_downButton}) {
        // Like the edit's own arrows, a button brings the focus into the edit.
        connect(button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    }
    connect(m_upButton, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { stepBy(-1); });
    fitWidestValue();
}

// Text that is no integer counts as the minimum. A number typed beyond the limits is returned as
// it stands until clampText has run.
std::int32_t TSpinEdit::value() const
{
    return integerOfText(text()).value_or(m_minimum);
}

void TSpinEdit::setValue(std::int64_t newValue)
{
    setText(QString::number(std::clamp<std::int64_t>(newValue, m_minimum, m_maximum)));
}

void TSpinEdit::stepBy(int steps)
{
    // In 64 bits, so that stepping up from the largest integer clamps instead of wrapping round.
    setValue(std::int64_t{value()} + std::int64_t{steps} * m_increment);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    // Shortcuts such as Ctrl+V go to QLineEdit unfiltered, so pasted text can hold anything;
    // integerOfText copes with that later.
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter is refused with a beep and goes no further, so QLineEdit does not emit returnPressed.
    if (enter || (!shortcut && !event->text().isEmpty() && !isAcceptedTyping(event->text()))) {
        QApplication::beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TSpinEdit::isAcceptedTyping(const QString& typed) const
{
    const QString decimalPoint = locale().decimalPoint();
    for (const QChar c : typed) {
        // Backspace and Delete can arrive as control characters (0x08 and 0x7F) and must pass for
        // editing to work.
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        const bool accepted = control || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
            || c == QLatin1Char('-') || decimalPoint.contains(c);
        if (!accepted) return false;
    }
    return true;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // A context menu or a switch to another application does not take the focus from the edit for good.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) clampText();
    QLineEdit::focusOutEvent(event);
}

void TSpinEdit::clampText()
{
    const std::optional<std::int32_t> number = integerOfText(text());
    // Only a number out of range is rewritten. Text that is no number stays, and so does "007"
    // when 7 is allowed.
    if (number && (*number < m_minimum || *number > m_maximum)) setValue(*number);
}

int TSpinEdit::textRoom() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    // What is left for digits once the frame, the buttons' margin and QLineEdit's own padding are
    // taken off.
    return contents.width() - margins.left() - margins.right() - 2 * kLineEditTextMargin;
}

bool TSpinEdit::fits(const QString& text, int room) const
{
    // As QLineEdit reckons before it scrolls its text: the text and a pixel for the cursor.
    const QFontMetrics metrics = fontMetrics();
    return metrics.horizontalAdvance(text) + 1 <= room;
}

void TSpinEdit::fitWidestValue()
{
    // setFont below raises a FontChange, which comes back here through changeEvent; the flag stops
    // that recursion, and the rollback clears it on every return.
    if (m_fitting) return;
    const QScopedValueRollback fitting(m_fitting, true);
    // Only the stretch is the edit's own; family and size stay those of its parent.
    setFont(QFont());
    const QString widest = QString::number(m_maximum);
    // Measured after the font is reset, so an edit that has grown wider gets its normal font back.
    const int room = textRoom();
    const int advance = fontMetrics().horizontalAdvance(widest);
    if (fits(widest, room) || advance <= 0) return;
    // Starts at the proportional estimate: room 30 and advance 40 give 75. Glyph widths need not
    // shrink in exact proportion and the cursor takes a pixel, so the stretch goes down by one
    // until the text fits. The cap is 99 because the unstretched font has just failed.
    for (int stretch = std::min(99, 100 * room / advance); stretch >= kNarrowestStretch; --stretch) {
        QFont narrow;
        narrow.setStretch(stretch);
        setFont(narrow);
        if (fits(widest, room)) return;
    }
}

void TSpinEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitWidestValue();
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // Runs after the base class has handled the resize, as the room depends on the new width.
    fitWidestValue();
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    const int x = width() - frame - kButtonWidth;
    m_upButton->setGeometry(x, frame, kButtonWidth, upHeight);
    // The lower button takes the odd pixel: an inner height of 19 splits into 9 and 10, leaving no
    // gap.
    m_downButton->setGeometry(x, frame + upHeight, kButtonWidth, inner - upHeight);
}

}  // namespace dbf2ext
