/*
 * Checks the number edit TSpinEdit through its text, since the text is the state that value(),
 * typing, pasting, stepping and leaving all work on. Reading the value never rewrites the text;
 * leaving the edit or stepping does, and brings integers into the range 1 to 99999999. The fixture
 * shows and activates one edit for the tests that need events, and these are sent to the edit or
 * its buttons directly. The last test holds a button down and measures real time.
 */
#include "spin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <vector>

namespace dbf2ext {
namespace {

// The block-size edit as the window makes it: 1 to 99999999, stepping by 100.
class SpinEdit : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test sends keys to an edit
    // that is not active.
    void SetUp() override
    {
        edit.resize(65, 22);
        edit.show();
        QApplication::setActiveWindow(&edit);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    }

    // Delivers the focus-out event at once without moving the real focus, so a loop can leave the
    // same edit again and again.
    void leave(Qt::FocusReason reason = Qt::TabFocusReason)
    {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(&edit, &out);
    }

    TSpinEdit edit{1, 99999999, 100};
};

TEST(SpinEditText, ValueIsTheIntegerInTheTextElseTheMinimum)
{
    struct TCase {
        const char* text;
        std::int32_t value;
    };
    // Text that is not a plain 32-bit integer gives the minimum, but an integer outside the range
    // is returned as it is: "0" gives 0 and "-5" gives -5, while "2147483648" is one too large for
    // 32 bits and gives 1. The lowest value is written as a subtraction because 2147483648 by
    // itself does not fit an int.
    const TCase cases[] = {
        {"1000", 1000},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 1},
        {"-2147483649", 1},
        {"99999999999999999999", 1},
        {"", 1},
        {"+", 1},
        {"-", 1},
        {"abc", 1},
        {"1.5", 1},
        {"1,5", 1},
        {" 5", 1},
        {"5 ", 1},
        {"--5", 1},
        {"5-", 1},
        {"$1F", 1},
        {"１２", 1},
    };
    TSpinEdit edit(1, 99999999, 100);
    for (const TCase& c : cases) {
        edit.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(edit.value(), c.value) << c.text;
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.text)) << "reading the value never changes the text";
    }
}

TEST_F(SpinEdit, LeavingClampsAnIntegerToTheNearerBoundAndLeavesOtherTextAlone)
{
    struct TCase {
        const char* text;
        const char* after;
    };
    // Only text that reads as an integer outside the range is rewritten. "+50" and "050" are
    // within it and keep their spelling, and "2147483648" stays although it is above the maximum,
    // because it does not fit 32 bits and counts as other text.
    const TCase cases[] = {
        {"0", "1"},
        {"-3", "1"},
        {"-2147483648", "1"},
        {"100000000", "99999999"},
        {"2147483647", "99999999"},
        {"1", "1"},
        {"99999999", "99999999"},
        {"+50", "+50"},
        {"050", "050"},
        {"abc", "abc"},
        {"", ""},
        {"1.5", "1.5"},
        {"2147483648", "2147483648"},
    };
    for (const TCase& c : cases) {
        edit.setText(QString::fromLatin1(c.text));
        leave();
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.after)) << c.text;
    }
    edit.setText(QStringLiteral("0"));
    leave(Qt::PopupFocusReason);
    EXPECT_EQ(edit.text(), "0") << "a context menu does not take the focus away for good";
}

TEST_F(SpinEdit, TypingKeepsSignsDigitsAndTheDecimalSeparatorOnly)
{
    // Taken from the edit's own locale, so the case holds where the separator is a comma as well
    // as where it is a point.
    const QString point = edit.locale().decimalPoint();
    struct TCase {
        QString typed;
        QString kept;
    };
    const TCase cases[] = {
        {QStringLiteral("12a3"), QStringLiteral("123")},
        {QStringLiteral("+-9"), QStringLiteral("+-9")},
        {QStringLiteral("1") + point + QStringLiteral("5"), QStringLiteral("1") + point + QStringLiteral("5")},
        {QStringLiteral("x y=e"), QString()},
        {QStringLiteral("4 2"), QStringLiteral("42")},
    };
    for (const TCase& c : cases) {
        edit.clear();
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.kept) << c.typed.toStdString();
    }

    edit.clear();
    // Built by hand because QTest::keyClicks turns each character into Latin-1, which has no
    // Cyrillic.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Ж"));
    QApplication::sendEvent(&edit, &cyrillic);
    EXPECT_EQ(edit.text(), "") << "a letter of another alphabet is dropped too";

    edit.setText(QStringLiteral("123"));
    QSignalSpy returnPressed(&edit, &QLineEdit::returnPressed);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(returnPressed.count(), 0) << "Enter is dropped";
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "12") << "control keys other than Enter work";
    // Home puts the cursor before the "1" of "12", so Delete leaves "2".
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "2");
}

// The filter on typed characters does not apply to the clipboard: letters and a space go in, and
// the value falls back to the minimum because the text is no integer.
TEST_F(SpinEdit, PastingPutsInAnyText)
{
    QApplication::clipboard()->setText(QStringLiteral("a b.c"));
    edit.clear();
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "a b.c");
    EXPECT_EQ(edit.value(), 1);
}

TEST_F(SpinEdit, ArrowKeysAndButtonsStepByTheIncrementAndClamp)
{
    struct TCase {
        const char* before;
        int direction;
        const char* after;
    };
    // A step starts from value(), adds or takes 100 and clamps the result. "abc" reads as 1 and
    // goes up to 101; "0" goes to 100, not 101, so the start is not clamped first; "-500" goes to
    // -400 and then to 1. The rows at both ends of the 32-bit range need a step that does not wrap
    // around: 2147483647 + 100 has to end at the maximum.
    const TCase cases[] = {
        {"1000", 1, "1100"},
        {"1000", -1, "900"},
        {"50", -1, "1"},
        {"1", -1, "1"},
        {"99999950", 1, "99999999"},
        {"99999999", 1, "99999999"},
        {"abc", 1, "101"},
        {"", -1, "1"},
        {"0", 1, "100"},
        {"-500", 1, "1"},
        {"2147483647", 1, "99999999"},
        {"-2147483648", -1, "1"},
        {"+7", 1, "107"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.before);
        edit.setText(QString::fromLatin1(c.before));
        QTest::keyClick(&edit, c.direction > 0 ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.after)) << "arrow key";
        // The key has changed the text, so the button needs the starting text again.
        edit.setText(QString::fromLatin1(c.before));
        QTest::mouseClick(c.direction > 0 ? edit.upButton() : edit.downButton(), Qt::LeftButton);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.after)) << "arrow button";
    }
    // A button that took the focus would make the edit lose it on each click, and losing it
    // rewrites text that is out of range.
    EXPECT_EQ(edit.upButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(edit.downButton()->focusPolicy(), Qt::NoFocus);
}

// A held arrow button first waits, then repeats at a shorter interval: what users know of spin edits.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

TEST_F(SpinEdit, HeldArrowButtonRepeatsAfterAFirstDelayLongerThanTheRepeatInterval)
{
    // Timers fire late on a busy machine, never much early: only lower bounds are checked against the clock, and
    // the first delay against the shortest of several intervals measured in the same hold.
    constexpr int kRepeats = 5;
    constexpr double kTimerSlack = 0.9;
    for (QToolButton* button : {edit.upButton(), edit.downButton()}) {
        SCOPED_TRACE(button == edit.upButton() ? "up" : "down");
        edit.setText(QStringLiteral("5000"));
        QElapsedTimer clock;
        std::vector<qint64> steps;
        // Connected after setText, so that the starting text is not counted as a step. The lambda
        // refers to the clock and the vector of this round, so it must be disconnected before they
        // go out of scope.
        const QMetaObject::Connection counting =
            QObject::connect(&edit, &QLineEdit::textChanged, [&] { steps.push_back(clock.elapsed()); });
        clock.start();
        QTest::mousePress(button, Qt::LeftButton);
        // qWait runs the event loop, without which the repeat timer could not fire. The limit of
        // 20000 ms ends the wait if the button never repeats.
        for (int waited = 0; std::ssize(steps) < kRepeats && waited < 20000; waited += 10) QTest::qWait(10);
        QObject::disconnect(counting);  // the release steps once more, at once
        QTest::mouseRelease(button, Qt::LeftButton);

        // Fatal, because the lines below read steps[0] and steps[1].
        ASSERT_GE(std::ssize(steps), kRepeats) << "a held button does not repeat";
        const int stepped = button == edit.upButton() ? 100 : -100;
        // The press itself does not step. With five repeats the up button gives 5000 + 100 * (5 +
        // 1) = 5600 and the down button 4400.
        EXPECT_EQ(edit.value(), 5000 + stepped * (std::ssize(steps) + 1)) << "each repeat and the release step once";
        EXPECT_GE(steps[0], kTimerSlack * kRepeatDelayMs) << "the first repeat comes before the delay";
        qint64 shortest = steps[1] - steps[0];
        for (std::size_t i = 1; i < steps.size(); ++i) {
            EXPECT_GE(steps[i] - steps[i - 1], kTimerSlack * kRepeatIntervalMs) << "repeat " << i << " came early";
            shortest = std::min(shortest, steps[i] - steps[i - 1]);
        }
        // With 400 ms before the first repeat and 100 ms between repeats the ratio is about 4, so
        // asking for 2 leaves room for late timers.
        EXPECT_GE(steps[0], 2 * shortest) << "the first delay is not longer than the repeat interval";
    }
}

}  // namespace
}  // namespace dbf2ext
