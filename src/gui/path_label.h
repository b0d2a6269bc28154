#pragma once

#include <QLabel>

namespace dbf2ext {

// A label whose text is a whole path, kept as it is (see pathToText), and shown in one line, elided in
// the middle when the room up to its parent's right edge is narrower than the path, so that the file
// name stays in view. Its tooltip shows the whole path. "&" and "<" show as they are.
class TPathLabel : public QLabel {
    Q_OBJECT

public:
    TPathLabel(const QString& text, QWidget* parent);

    // Holds `text` and shows it; the tooltip is the whole path followed by the lines of `details`.
    void setPath(const QString& text, const QString& details = {});
    // The text as drawn: the path, elided in the middle when the label is narrower than it.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sizes the label to its text, but no wider than the room up to the parent's right edge.
    void fitToRoom();
};

}  // namespace dbf2ext
