#pragma once

#include <QEvent>
#include <QObject>

namespace dbf2ext::test {

// Counts the paint events of the widgets it is installed on as an event filter, letting each through.
class TPaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    long paints = 0;
};

}  // namespace dbf2ext::test
