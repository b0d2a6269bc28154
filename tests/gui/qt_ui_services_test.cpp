/*
 * Checks the Qt side of the user interface: titles and message texts, name filters, message boxes,
 * file dialogs and icons. The make... functions are examined without showing anything, while the
 * TQtUiServices calls block in a modal event loop. For those, a test first arms whenModalShows,
 * then makes the call; the timer finds the window, acts on it and closes it, and only then does
 * the call return its result.
 */
#include "qt_ui_services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "application_texts.h"
#include "pictures.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

// Once the next modal window is up, hands it to `act`, which must close it; the modal's own event
// loop runs the timer.
void whenModalShows(std::function<void(QWidget*)> act)
{
    // Polls every 10 ms, since the window does not exist yet when this is called. The timer has no
    // parent and deletes itself; it is stopped before `act` runs, so a further tick cannot call
    // `act` again.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(10);
}

// Holds copies of what a box showed, so it can be compared after the box has closed.
struct TShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Must be called before the box is shown, and `shown` must live until the box has closed, because
// the timer writes to it by reference.
void closeBoxRecording(TShownBox& shown)
{
    whenModalShows([&shown](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->escapeButton()->click();
    });
}

// The folder is cut off before the first dot is looked for; otherwise "/opt/a.b/Tool.x.y" would
// end in "a.b". The first letter keeps its case and the rest becomes lower case, so "DBF2EXT.EXE"
// gives "Dbf2ext" but "dbf2ext" stays as it is. A name that begins with a dot gives an empty
// title.
TEST(ApplicationTexts, TitleIsTheProgramNameUpToItsFirstDotCapitalisedAsGiven)
{
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/dbf2ext", "dbf2ext"},
        {"./DBF2EXT.EXE", "Dbf2ext"},
        {"/opt/a.b/Tool.x.y", "Tool"},
        {"dbf2ext", "dbf2ext"},
        {"/usr/bin/ÉCRAN", "Écran"},
        {"/usr/bin/.hidden", ""},
        {"", ""},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(applicationTitle(path), title) << path.toStdString();
}

// The last character decides. In ASCII "," and "-" come just before "." and get no full stop, "/"
// comes just after it and does, and "." itself is not doubled. An empty message stays empty.
TEST(ApplicationTexts, ErrorBoxAddsAFullStopAfterACharacterSortingAfterIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"File not found", "File not found."},
        {"I/O error 32", "I/O error 32."},
        {"Done.", "Done."},
        {"", ""},
        {"a-", "a-"},
        {"a,", "a,"},
        {"a/", "a/."},
        {"Ошибка", "Ошибка."},
        {"Floating point division by zero", "Floating point division by zero."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(exceptionBoxText(message), shown) << message;
}

// The filter string alternates descriptions and patterns, split at "|", with several patterns
// split at ";". Each letter becomes a set of both cases, so "dbf" turns into "[dD][bB][fF]". "*.*"
// becomes "*", which also matches names without a dot. A description without a pattern, like the
// final "x", is dropped.
TEST(QtNameFilters, DescriptionsStayAndPatternsMatchAnyCaseAndAnyName)
{
    EXPECT_EQ(qtNameFilters("dbf files|*.dbf|all files (*.*)|*.*"),
              (QStringList{"dbf files (*.[dD][bB][fF])", "all files (*.*) (*)"}));
    EXPECT_EQ(qtNameFilters("sql files|*.sql;*.ddl|x"), (QStringList{"sql files (*.[sS][qQ][lL] *.[dD][dD][lL])"}));
}

TEST(QtMessageBoxes, HaveOneOkButtonThatIsDefaultAndCancel)
{
    const auto box = makeMessageBox(QMessageBox::Critical, "Error", "Это не dbf файл");
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->text(), "Это не dbf файл");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
    // With Ok as the escape button, the Escape key closes the box; closeBoxRecording clicks this
    // same button.
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Ok));
}

// Only the application's error box takes its caption from the constructor's title and has a full
// stop added; the other two have captions of their own and show the text unchanged.
TEST(QtUiServices, ShowsErrorConfirmAndTheApplicationsErrorBox)
{
    TQtUiServices ui("Dbf2ext");
    struct TCase {
        std::function<void()> show;
        TShownBox expected;
    };
    const TCase cases[] = {
        {[&] { ui.error("Это не dbf файл"); }, {"Error", "Это не dbf файл", QMessageBox::Critical, 1}},
        {[&] { ui.done("Прцесс завершен."); }, {"Confirm", "Прцесс завершен.", QMessageBox::Question, 1}},
        {[&] { ui.showException("File not found"); }, {"Dbf2ext", "File not found.", QMessageBox::Critical, 1}},
    };
    for (const TCase& c : cases) {
        TShownBox shown;
        // Armed before the call below, which does not return until its box is closed.
        closeBoxRecording(shown);
        c.show();
        EXPECT_EQ(shown.caption, c.expected.caption);
        EXPECT_EQ(shown.text, c.expected.text);
        EXPECT_EQ(shown.icon, c.expected.icon);
        EXPECT_EQ(shown.buttons, c.expected.buttons);
    }
}

TEST(QtFileDialogs, AreSetUpFromTheChooser)
{
    // The filter index counts from 1, so 2 selects "all files".
    const TFileChooser save{"dat files|*.dat|all files (*.*)|*.*", "dat", "/tmp/x/last.dat", 2, "", false, {}};
    const auto dialog = makeFileDialog(save, QFileDialog::AcceptSave, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->defaultSuffix(), "dat");
    EXPECT_EQ(dialog->nameFilters(), qtNameFilters(save.filter));
    // With the details hidden, Qt drops the trailing pattern, so "all files (*.*) (*)" is shown
    // and selected as "all files (*.*)".
    EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_EQ(dialog->selectedNameFilter(), "all files (*.*)") << "the description as it stands";
    // An untouched dialog supplies the expected title, so the check does not depend on Qt's
    // wording or language.
    QFileDialog plain;
    plain.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), plain.windowTitle()) << "the toolkit's own title";

    const TFileChooser open{"dbf files|*.dbf|all files (*.*)|*.*", "", "", 1, "", false, {}};
    const auto openDialog = makeFileDialog(open, QFileDialog::AcceptOpen, nullptr);
    EXPECT_EQ(openDialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(openDialog->fileMode(), QFileDialog::AnyFile) << "a typed name of a missing file is accepted";
    EXPECT_EQ(openDialog->selectedNameFilter(), "dbf files");
    EXPECT_FALSE(openDialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(openDialog->defaultSuffix(), "");
}

// A file name takes precedence over the initial folder: the third case gives both and opens in
// "out". The folder alone counts when the name is empty, and then no selection is checked.
TEST(QtFileDialogs, OpenOnTheirPathElseInTheirFolder)
{
    test::TTempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const QString folder = QString::fromStdString(dir.path().string());
    struct TCase {
        std::string fileName, initialDir;
        QString directory, selected;
    };
    const TCase cases[] = {
        {dir.file("out/x.dat"), "", folder + "/out", folder + "/out/x.dat"},
        {"", dir.path().string(), folder, {}},
        {dir.file("out/x.dat"), dir.path().string(), folder + "/out", folder + "/out/x.dat"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.fileName + " | " + c.initialDir);
        const TFileChooser chooser{
            "dat files|*.dat|all files (*.*)|*.*", "dat", c.fileName, 1, c.initialDir, false, {}};
        const auto dialog = makeFileDialog(chooser, QFileDialog::AcceptSave, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), c.directory);
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(dialog->selectedFiles().value(0), c.selected);
        }
    }
}

// The chooser is both input and output: a confirmed dialog writes the chosen file type back to
// filterIndex, a cancelled one leaves it alone. Both parts share one chooser, so the second starts
// from the index that the first has stored.
TEST(QtFileDialogs, ConfirmingReturnsThePathAndKeepsTheFileTypeCancellingNothing)
{
    TQtUiServices ui("Dbf2ext");
    TFileChooser chooser{"dat files|*.dat|all files (*.*)|*.*", "dat", "", 1, "", false, {}};
    whenModalShows([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Position 1 in Qt's list, counted from 0, is the 2 expected in filterIndex.
        dialog->selectNameFilter(dialog->nameFilters()[1]);
        // A shown dialog leaves a focused name field as it is.
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        dialog->selectFile("/tmp/chosen.dat");
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, public through QDialog
    });
    EXPECT_EQ(ui.saveFile(chooser), std::optional<std::string>("/tmp/chosen.dat"));
    EXPECT_EQ(chooser.filterIndex, 2);

    whenModalShows([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Picks the other file type before cancelling; if it were written back, filterIndex would
        // become 1 instead of staying 2.
        dialog->selectNameFilter(dialog->nameFilters()[0]);
        dialog->reject();
    });
    EXPECT_EQ(ui.openFile(chooser), std::nullopt);
    EXPECT_EQ(chooser.filterIndex, 2) << "a cancelled chooser keeps the file type";
}

// Each strip is 32 by 16 pixels, with the normal picture in the left half and the disabled one in
// the right. The test compares the icon's pixmaps with the strip pixel by pixel.
TEST(Pictures, TwoCellsNormalAndDisabledWithTheBottomLeftColourTransparent)
{
    for (const char* path : {":/icons/folder.png", ":/icons/floppy.png", ":/icons/run.png"}) {
        SCOPED_TRACE(path);
        const QImage strip(QString::fromLatin1(path));
        ASSERT_EQ(strip.size(), QSize(32, 16));
        EXPECT_LE(strip.colorCount(), 16);
        const QIcon icon = twoCellPicture(QString::fromLatin1(path));
        ASSERT_FALSE(icon.isNull());
        // Converted to ARGB32 so that pixel values compare directly with qRgba results, without
        // premultiplied alpha.
        const QImage normal = icon.pixmap(16, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(normal.size(), QSize(16, 16));
        // The bottom left pixel of the whole strip sets the transparent colour for both cells; the
        // right cell has no key of its own.
        const QRgb key = strip.pixel(0, 15);
        int opaque = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool background = strip.pixel(x, y) == key;
                EXPECT_EQ(normal.pixel(x, y), background ? qRgba(0, 0, 0, 0) : strip.pixel(x, y)) << x << "," << y;
                // The disabled cell starts at column 16, so its pixel (3, 0) is (19, 0) in the
                // strip.
                EXPECT_EQ(disabled.pixel(x, y),
                          strip.pixel(16 + x, y) == key ? qRgba(0, 0, 0, 0) : strip.pixel(16 + x, y));
                opaque += background ? 0 : 1;
            }
        }
        EXPECT_NE(normal, disabled);
        // 64 is a quarter of the cell's 256 pixels.
        EXPECT_GT(opaque, 64) << "a picture, not an empty cell";
    }
    EXPECT_TRUE(twoCellPicture(":/icons/missing.png").isNull());

    // The cog is one picture with its own transparency, not a strip: its corner is clear and a
    // pixel inside is opaque, without a key colour.
    const QImage cog(":/icons/cog.png");
    EXPECT_EQ(cog.size(), QSize(32, 32));
    EXPECT_LE(cog.colorCount(), 16);
    EXPECT_EQ(qAlpha(cog.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(cog.pixel(16, 5)), 255);
}

}  // namespace
}  // namespace dbf2ext
