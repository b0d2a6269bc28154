#include <QApplication>
#include <QIcon>

#include "application_texts.h"
#include "frm_main.h"
#include "given_source.h"
#include "qt_ui_services.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/cog.png")));
    // Lets a desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("dbf2ext"));

    const QString programPath = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    dbf2ext::TQtUiServices ui(dbf2ext::applicationTitle(programPath));
    dbf2ext::TfrmMain frmMain(ui);
    ui.setDialogParent(&frmMain);
    // The argument's own bytes: a file name need not be UTF-8, and QString would not give them back.
    if (const std::optional<std::string> source = dbf2ext::sourceArgument(argc, argv)) frmMain.openSource(*source);
    frmMain.show();
    return QApplication::exec();
}
