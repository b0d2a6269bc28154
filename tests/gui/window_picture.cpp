#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "frm_main.h"
#include "recording_ui.h"

// Draws the window as a person sees it, for the documentation: `window_picture OUT.png [SOURCE.dbf]` shows the
// window with the source chosen and the migration page opened, and saves what the
// screen shows of it.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    dbf2ext::test::TRecordingUi ui;
    dbf2ext::TfrmMain form(ui);
    if (argc > 2) form.openSource(argv[2]);
    form.show();
    form.findChild<QPushButton*>(QStringLiteral("btnMore"))->click();
    QTimer::singleShot(500, [&] {
        const QPixmap picture = form.grab();
        application.exit(picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1);
    });
    return QApplication::exec();
}
