#pragma once

#include <QLineEdit>
#include <cstdint>
#include <optional>

class QToolButton;

namespace dbf2ext {

// The integer a text holds: an optional "+" or "-" and decimal digits only, within the signed
// 32-bit range; nothing for any other text, the empty text included.
std::optional<std::int32_t> integerOfText(const QString& text);

// A numeric edit with two arrow buttons whose text may hold anything: its value is the integer in
// the text, else the minimum, and reading it never clamps. Leaving the edit clamps an integer to the
// range and leaves any other text alone; typing is limited to signs, digits and the decimal
// separator; the arrow keys and buttons step by the increment and clamp. The edit takes its font
// from its parent and narrows it, when it must, so that the maximum's digits fit in its text room.
class TSpinEdit : public QLineEdit {
    Q_OBJECT

public:
    TSpinEdit(std::int32_t minimum, std::int32_t maximum, std::int32_t increment, QWidget* parent = nullptr);

    // The integer in the text, or the minimum when there is none.
    std::int32_t value() const;
    // Writes the value, clamped to the range, as the text.
    void setValue(std::int64_t newValue);
    // Adds `steps` increments to the value and writes it clamped, as an arrow does.
    void stepBy(int steps);

    QToolButton* upButton() const { return m_upButton; }
    QToolButton* downButton() const { return m_downButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool isAcceptedTyping(const QString& typed) const;
    void clampText();
    // The width in pixels the edit draws its text in: inside the frame, left of the arrow buttons.
    int textRoom() const;
    bool fits(const QString& text, int room) const;
    // Sets the font's stretch to the widest at which the maximum's digits fit in the text room.
    void fitWidestValue();

    std::int32_t m_minimum;
    std::int32_t m_maximum;
    std::int32_t m_increment;
    QToolButton* m_upButton;
    QToolButton* m_downButton;
    bool m_fitting = false;
};

}  // namespace dbf2ext
