/*
 * Drives the real main window through its own widgets and checks what a user would see, what the
 * choosers were asked for, and what a conversion leaves on disk. A recording double stands in for
 * the modal boxes: a test queues chooser answers before a click, the click runs the window's
 * handler to its end, and the double's recorded requests and messages are then compared. One
 * fixture holds the shown window and its helpers, and a second adds a temporary folder and a small
 * table for whole conversions. The tests near the end build further windows to compare ways of
 * giving a source and to check what outlives a window, or inject window-system events in the
 * middle of a run.
 */
#include "frm_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <qpa/qwindowsysteminterface.h>
#include <sys/resource.h>
#include <utility>

#include "dbf_image.h"
#include "given_source.h"
#include "path_label.h"
#include "path_text.h"
#include "recording_ui.h"
#include "spin_edit.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TChooserAnswer;
using test::TDbfImage;

// Filter strings are caption|pattern pairs joined by bars, two pairs in each. The tests compare
// them to the window's requests character by character, so a changed caption or an added space
// fails them too.
const std::string kOpenFilter = "dbf files|*.dbf|all files (*.*)|*.*";
const std::string kDatFilter = "dat files|*.dat|all files (*.*)|*.*";
const std::string kSqlFilter = "sql files|*.sql|all files (*.*)|*.*";
// The window's size, which its users know.
const QSize kWindowSize(399, 148);

// The window shown and active, driven through its controls with the modals answered by `ui`.
class MainWindow : public ::testing::Test {
protected:
    // Typing and focus tests depend on the window being active, since keyboard focus follows the
    // active window. The fatal assertion here makes googletest skip the test body if activation
    // does not come.
    void SetUp() override
    {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Looks a control up by object name and type together: a control with the right name but
    // another class also gives null. The expectation is not fatal, so the null is returned, and a
    // caller that dereferences it at once crashes after the failure is logged.
    template <typename T>
    T* control(const char* name)
    {
        T* found = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    TPathLabel* pathLabel(const char* name) { return control<TPathLabel>(name); }
    QLabel* label(const char* name) { return control<QLabel>(name); }
    TSpinEdit* spin() { return control<TSpinEdit>("speKolRec"); }
    QProgressBar* progressBar() { return control<QProgressBar>("myProgressBar"); }
    std::string caption(const char* name) { return label(name)->text().toStdString(); }

    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    // The answer has to be in the queue before the click, because the click runs the handler
    // synchronously and the chooser is answered during it. Each call consumes the one answer it
    // queued.
    void chooseSource(const std::string& path)
    {
        ui.openAnswers.push_back({path});
        click(button("bbDbfFile"));
    }
    // Drops a file manager's URL of `path` (its bytes percent-encoded, as a file manager writes them);
    // returns whether the window took it.
    bool drop(const std::string& path)
    {
        QMimeData data;
        // Only "/" is left out of the percent encoding, so every other special or non-ASCII byte
        // travels as %XX. A name that is not valid UTF-8 therefore reaches the window with its
        // bytes unchanged.
        data.setData(QStringLiteral("text/uri-list"),
                     "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
        QDragEnterEvent enter(QPoint(200, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        // Qt hands a drop to a widget that accepted the drag before it, so a refused enter event
        // ends the gesture here, as it would for a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(200, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &dropped);
        return dropped.isAccepted();
    }
    // Replaces the whole text by real key events, as a user would, so the edit's own input
    // handling takes part. Afterwards the edit still has the focus and whatever it does on losing
    // it has not happened yet.
    void typeBlockSize(const QString& text)
    {
        // A click near the left edge, over the text and away from the arrow buttons on the right,
        // gives the edit the focus without stepping its value.
        QTest::mouseClick(spin(), Qt::LeftButton, {}, QPoint(5, 5));
        spin()->selectAll();
        // Typing an empty string would send no key at all and leave the selected old text
        // standing, so an empty value is entered by deleting the selection.
        if (text.isEmpty())
            QTest::keyClick(spin(), Qt::Key_Backspace);
        else
            QTest::keyClicks(spin(), text);
    }

    // Declared before the form, which is built with a reference to it: members are constructed in
    // this order and destroyed in reverse, so the recorder outlives the window.
    test::TRecordingUi ui;
    TfrmMain form{ui};
};

// Checks the state before a source is chosen: the source button and its label, the mode box and
// the block size work, while the output buttons, their labels and the start button wait for a
// source.
TEST_F(MainWindow, StartsWithOnlyTheSourceButtonModeAndBlockSizeUsable)
{
    EXPECT_EQ(form.objectName(), "frmMain");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Преобразование  *.dbf в IB External Table"));
    EXPECT_EQ(form.size(), kWindowSize);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowSystemMenuHint);

    struct TControl {
        const char* name;
        QString caption;
        bool enabled;
        bool bold;
        QColor colour;  // invalid: the window's own
    };
    // These pure colours are looked up in the palette of the enabled states. The disabled state
    // must give another colour, otherwise a greyed control would look usable.
    const QColor blue(0, 0, 255), green(0, 128, 0);
    const TControl controls[] = {
        {"bbDbfFile", QStringLiteral("dbf file"), true, true, blue},
        {"bbIbfile", QStringLiteral("ib ext. file "), false, true, green},
        {"bbscrippt", QStringLiteral("sql script"), false, true, green},
        {"btnExe", QStringLiteral("Выполнить"), false, false, {}},
        {"lbDbfFile", QStringLiteral("?"), true, true, blue},
        {"lbIbfile", QStringLiteral("?"), false, true, green},
        {"lbsqlscript", QStringLiteral("?"), false, true, green},
        {"Label1", QStringLiteral("Кол. записей в блоке"), true, false, {}},
    };
    for (const TControl& c : controls) {
        SCOPED_TRACE(c.name);
        // Fetched as a plain QWidget so that one table covers buttons and labels; the casts below
        // then tell which checks and which palette role apply. ButtonText colours a button's
        // caption, WindowText a label's.
        QWidget* widget = control<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        const auto* asButton = qobject_cast<QPushButton*>(widget);
        const auto* asLabel = qobject_cast<QLabel*>(widget);
        if (asButton) {
            EXPECT_EQ(asButton->text(), c.caption);
            EXPECT_FALSE(asButton->isDefault() || asButton->autoDefault());
            EXPECT_FALSE(asButton->icon().isNull());
        } else {
            ASSERT_NE(asLabel, nullptr);
            EXPECT_EQ(asLabel->text(), c.caption);
            EXPECT_EQ(asLabel->size(), asLabel->sizeHint()) << "a label sizes itself to its caption";
        }
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        EXPECT_EQ(widget->font().bold(), c.bold);
        EXPECT_EQ(widget->font().pointSize(), 8);
        const QPalette::ColorRole role = asButton ? QPalette::ButtonText : QPalette::WindowText;
        if (c.colour.isValid()) {
            EXPECT_EQ(widget->palette().color(QPalette::Active, role), c.colour);
            EXPECT_EQ(widget->palette().color(QPalette::Inactive, role), c.colour);
            EXPECT_NE(widget->palette().color(QPalette::Disabled, role), c.colour) << "disabled shows greyed";
        }
    }

    auto* decode = control<QGroupBox>("rdgDecode");
    ASSERT_NE(decode, nullptr);
    EXPECT_EQ(decode->title(), QStringLiteral("Перекодировка"));
    // findChildren gives the radio buttons in the order they were added to the box. Other tests
    // pick a mode by this index, 2 for "Oem -> Ansi", so the order checked here is one they rely
    // on.
    const QList<QRadioButton*> items = decode->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "None");
    EXPECT_EQ(items[1]->text(), "Ansi -> Oem");
    EXPECT_EQ(items[2]->text(), "Oem -> Ansi");
    EXPECT_TRUE(items[0]->isChecked());

    EXPECT_EQ(spin()->text(), "1000");
    EXPECT_TRUE(spin()->isEnabled());
    EXPECT_EQ(progressBar()->minimum(), 0);
    EXPECT_EQ(progressBar()->maximum(), 100);
    EXPECT_EQ(progressBar()->value(), 0);
    EXPECT_EQ(progressBar()->focusPolicy(), Qt::NoFocus);
}

// Where the controls stand as a user sees them: inside the window, none covering another, each path label
// right of its button on the same line, the buttons in one column, the bottom row read label, edit, start,
// and the progress bar along the bottom edge; with no source and with one chosen.
TEST_F(MainWindow, ControlsLieInsideTheWindowApartInColumnsAndRows)
{
    // Two controls count as being on one line if the vertical centre of the first falls within the
    // height of the second; equal tops are not needed, so a label lower than its button passes.
    const auto onOneLine = [](QRect a, QRect b) { return a.center().y() >= b.top() && a.center().y() <= b.bottom(); };
    // geometry() is relative to the parent widget. Comparing these rectangles with each other and
    // with the form's own rectangle makes sense only while the named controls are direct children
    // of the form.
    const auto place = [this](const char* name) { return control<QWidget>(name)->geometry(); };
    // The empty string stands for no source and has to come first, since choosing a source changes
    // the window for the rest of the loop. The second pass repeats the checks once the labels have
    // grown from "?" to paths.
    for (const char* source : {"", "/d/a.dbf"}) {
        SCOPED_TRACE(source);
        if (*source) chooseSource(source);
        const char* const names[] = {"rdgDecode",   "bbDbfFile", "lbDbfFile", "bbIbfile", "lbIbfile",     "bbscrippt",
                                     "lbsqlscript", "Label1",    "speKolRec", "btnExe",   "myProgressBar"};
        for (const char* name : names) {
            EXPECT_TRUE(control<QWidget>(name)->isVisible()) << name;
            EXPECT_TRUE(form.rect().contains(place(name))) << name << " lies outside the window";
        }
        // Compares each pair once: the inner index starts after the outer one, so a control is not
        // tested against itself. The 11 names give 55 pairs.
        for (std::size_t i = 0; i < std::size(names); ++i)
            for (std::size_t j = i + 1; j < std::size(names); ++j)
                EXPECT_FALSE(place(names[i]).intersects(place(names[j]))) << names[i] << " overlaps " << names[j];

        const std::pair<const char*, const char*> rows[] = {{"bbDbfFile", "lbDbfFile"},
                                                            {"bbIbfile", "lbIbfile"},
                                                            {"bbscrippt", "lbsqlscript"}};
        for (const auto& [buttonName, labelName] : rows) {
            EXPECT_GT(place(labelName).left(), place(buttonName).right()) << labelName << " is not right of its button";
            EXPECT_TRUE(onOneLine(place(labelName), place(buttonName))) << labelName << " is not beside its button";
            EXPECT_GT(place(buttonName).left(), place("rdgDecode").right()) << buttonName;
            EXPECT_EQ(place(buttonName).left(), place("bbDbfFile").left()) << buttonName << " leaves the column";
            EXPECT_EQ(place(buttonName).size(), place("bbDbfFile").size()) << buttonName;
        }
        EXPECT_LT(place("bbDbfFile").bottom(), place("bbIbfile").top());
        EXPECT_LT(place("bbIbfile").bottom(), place("bbscrippt").top());

        EXPECT_LT(place("Label1").right(), place("speKolRec").left());
        EXPECT_LT(place("speKolRec").right(), place("btnExe").left());
        EXPECT_TRUE(onOneLine(place("Label1"), place("speKolRec")));
        EXPECT_TRUE(onOneLine(place("speKolRec"), place("btnExe")));
        EXPECT_GT(place("speKolRec").top(), std::max(place("rdgDecode").bottom(), place("bbscrippt").bottom()))
            << "the block size row is below the mode and the output buttons";

        const QRect bar = place("myProgressBar");
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), form.width());
        // QRect::bottom() is top + height - 1, so a bar touching the lower edge ends at height -
        // 1: in a window 148 pixels high, at 147.
        EXPECT_EQ(bar.bottom(), form.height() - 1);
    }

    auto* decode = control<QGroupBox>("rdgDecode");
    ASSERT_NE(decode, nullptr);
    const QList<QRadioButton*> items = decode->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 3);
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(decode->rect().contains(items[i]->geometry())) << i;
        // A radio button narrower than its size hint would cut its caption, which the containment
        // check above would not notice.
        EXPECT_GE(items[i]->width(), items[i]->sizeHint().width()) << "caption " << i << " is cut";
        if (i > 0) {
            EXPECT_GT(items[i]->y(), items[i - 1]->geometry().bottom()) << i;
        }
    }
}

// Complements the palette checks by looking at rendered pixels: a style could ignore the palette
// and still pass those. The source is chosen first because disabled captions are drawn greyed.
TEST_F(MainWindow, CaptionsAreDrawnInTheirColours)
{
    chooseSource("/d/a.dbf");
    // The bounds are loose because antialiased text blends with the background, so few pixels have
    // the exact palette colour. One matching pixel is enough, and the scan stops there.
    const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
    const auto green = [](QColor c) { return c.green() > 90 && c.red() < 60 && c.blue() < 60; };
    const auto dark = [](QColor c) { return c.lightness() < 80; };
    struct TCase {
        const char* name;
        std::function<bool(QColor)> drawn;
    };
    const TCase cases[] = {{"bbDbfFile", blue}, {"lbDbfFile", blue},    {"bbIbfile", green}, {"bbscrippt", green},
                           {"lbIbfile", green}, {"lbsqlscript", green}, {"btnExe", dark},    {"Label1", dark}};
    for (const TCase& c : cases) {
        const QImage image = control<QWidget>(c.name)->grab().toImage();
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y)
            for (int x = 0; x < image.width() && !found; ++x) found = c.drawn(image.pixelColor(x, y));
        EXPECT_TRUE(found) << c.name << " shows no text of its colour";
    }
}

// Walks Qt's focus chain rather than pressing Tab. The chain lists disabled widgets too, so the
// whole order can be read although the output and start buttons are still disabled without a
// source.
TEST_F(MainWindow, TabGoesThroughModeButtonsBlockSizeAndStart)
{
    std::vector<std::string> order;
    QWidget* widget = control<QWidget>("rdgDecode")->findChild<QRadioButton*>();
    // The focus chain is a ring, so a walk that misses btnExe would go round for ever; the two
    // bounds end it and let the comparison below fail instead.
    for (int guard = 0; guard < 100 && order.size() < 20; ++guard, widget = widget->nextInFocusChain()) {
        // The chain also holds widgets that Tab does not stop at, such as labels, and may hold
        // widgets of other windows. Neither belongs in the order.
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->window() != &form) continue;
        // A radio button is recorded under the name of its group box, and a name equal to the last
        // one is not added again. The three modes therefore count as one stop, "rdgDecode".
        const bool item = qobject_cast<QRadioButton*>(widget) != nullptr;
        const std::string name = (item ? widget->parentWidget() : widget)->objectName().toStdString();
        if (order.empty() || order.back() != name) order.push_back(name);
        if (name == "btnExe") break;
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"rdgDecode", "bbDbfFile", "bbIbfile", "bbscrippt", "speKolRec", "btnExe"}));
    // The order is the reading order of the window: each next control lower down, or on the same line further right.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const QRect before = control<QWidget>(order[i - 1].c_str())->geometry();
        const QRect next = control<QWidget>(order[i].c_str())->geometry();
        const bool sameLine = next.center().y() >= before.top() && next.center().y() <= before.bottom();
        EXPECT_TRUE(sameLine ? next.left() > before.right() : next.top() > before.top())
            << order[i] << " comes after " << order[i - 1] << " in the tab order but not in reading order";
    }
}

// A null answer is how the recorder plays a cancelled chooser. With no earlier source the chooser
// must open with an empty file name, and the cancel must leave captions and enabled states as they
// were at the start.
TEST_F(MainWindow, CancellingTheFirstOpenChooserLeavesTheNoSourceState)
{
    ui.openAnswers.push_back({std::nullopt});
    click(button("bbDbfFile"));
    ASSERT_EQ(ui.opened.size(), 1u);
    EXPECT_EQ(ui.opened[0].filter, kOpenFilter);
    EXPECT_EQ(ui.opened[0].fileName, "");
    for (const char* name : {"btnExe", "bbIbfile", "bbscrippt"}) EXPECT_FALSE(button(name)->isEnabled()) << name;
    for (const char* name : {"lbIbfile", "lbsqlscript"}) EXPECT_FALSE(label(name)->isEnabled()) << name;
    for (const char* name : {"lbDbfFile", "lbIbfile", "lbsqlscript"}) EXPECT_EQ(caption(name), "?") << name;
}

// Output names are made by cutting the file name at its first dot and adding the new extension.
// For "/d/my.data.dbf" the name is "my.data.dbf", the part kept is "my", and the results are
// "/d/my.dat" and "/d/my.sql".
TEST_F(MainWindow, ChoosingASourceEnablesTheRestAndProposesTheOutputPaths)
{
    struct TCase {
        std::string source, data, script;
    };
    // A dot inside a folder name does not count, so "/home/u.v/a.dbf" keeps its folder. A name
    // without a dot has no part to keep: "/d.x/noext" gives "/d.x/dat", the bare extension in the
    // same folder. A backslash ends the folder as "/" does.
    const TCase cases[] = {
        {"/d/a.dbf", "/d/a.dat", "/d/a.sql"},
        {"/d/my.data.dbf", "/d/my.dat", "/d/my.sql"},
        {"/home/u.v/a.dbf", "/home/u.v/a.dat", "/home/u.v/a.sql"},  // "/" ends the folder
        {"/d.x/noext", "/d.x/dat", "/d.x/sql"},
        {R"(C:\d\my.data.dbf)", R"(C:\d\my.dat)", R"(C:\d\my.sql)"},
        {"/d/a&b.DBF", "/d/a&b.dat", "/d/a&b.sql"},
        {"/д/Таблица.dbf", "/д/Таблица.dat", "/д/Таблица.sql"},
    };
    // One window goes through all the cases in turn, so each pass also shows that the paths
    // derived from the previous source are replaced rather than kept.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.source);
        chooseSource(c.source);
        EXPECT_EQ(caption("lbDbfFile"), c.source);
        EXPECT_EQ(caption("lbIbfile"), c.data);
        EXPECT_EQ(caption("lbsqlscript"), c.script);
        for (const char* name : {"btnExe", "bbIbfile", "bbscrippt", "bbDbfFile"})
            EXPECT_TRUE(button(name)->isEnabled()) << name;
        for (const char* name : {"lbIbfile", "lbsqlscript", "lbDbfFile"}) EXPECT_TRUE(label(name)->isEnabled()) << name;
    }
}

// A cancel after a source was chosen must behave differently from a cancel at the start: the
// chosen paths stay, the start button stays enabled, and the chooser was opened on the earlier
// path.
TEST_F(MainWindow, OpenChooserReopensOnThePreviousSourceAndCancelKeepsThePaths)
{
    chooseSource("/d/first.dbf");
    ui.openAnswers.push_back({std::nullopt});
    click(button("bbDbfFile"));
    ASSERT_EQ(ui.opened.size(), 2u);
    EXPECT_EQ(ui.opened[1].fileName, "/d/first.dbf");
    EXPECT_EQ(caption("lbDbfFile"), "/d/first.dbf");
    EXPECT_EQ(caption("lbIbfile"), "/d/first.dat");
    EXPECT_TRUE(button("btnExe")->isEnabled());
}

// The two save choosers must keep separate state. The clicks go data, script, script, data, so
// each is opened once after the other was confirmed; a path or file type shared between them would
// show up in the second or the fourth request.
TEST_F(MainWindow, EachSaveChooserOpensOnItsOwnPathAndFileTypeAndReplacesItsLabel)
{
    chooseSource("/d/a.dbf");
    // Answers are taken in click order: data confirmed with file type 2, script cancelled, script
    // confirmed with file type 1, data cancelled. A cancelled chooser must leave the path and the
    // file type for the next opening.
    ui.saveAnswers = {{"/e/x.dat", 2}, {std::nullopt}, {"/e/y.sql", 1}, {std::nullopt}};
    click(button("bbIbfile"));
    click(button("bbscrippt"));
    click(button("bbscrippt"));
    click(button("bbIbfile"));
    ASSERT_EQ(ui.saved.size(), 4u);

    struct TShown {
        std::string filter, defaultExt, fileName;
        int filterIndex;
    };
    const TShown expected[] = {
        {kDatFilter, "dat", "/d/a.dat", 1},  // the data path the label shows
        {kSqlFilter, "sql", "/d/a.sql", 1},  // not the data path confirmed just before
        {kSqlFilter, "sql", "/d/a.sql", 1},  // a cancel changes nothing
        {kDatFilter, "dat", "/e/x.dat", 2},  // its own path and file type, not the script chooser's
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui.saved[i].filter, expected[i].filter);
        EXPECT_EQ(ui.saved[i].defaultExt, expected[i].defaultExt);
        EXPECT_EQ(ui.saved[i].fileName, expected[i].fileName);
        EXPECT_EQ(ui.saved[i].filterIndex, expected[i].filterIndex);
    }
    EXPECT_EQ(caption("lbIbfile"), "/e/x.dat");
    EXPECT_EQ(caption("lbsqlscript"), "/e/y.sql");
    EXPECT_EQ(caption("lbDbfFile"), "/d/a.dbf");

    chooseSource("/f/b.dbf");
    EXPECT_EQ(caption("lbIbfile"), "/f/b.dat") << "a new source puts the derived paths back";
    EXPECT_EQ(caption("lbsqlscript"), "/f/b.sql");
    EXPECT_EQ(ui.opened.back().fileName, "/d/a.dbf");
    ui.saveAnswers = {{std::nullopt}};
    click(button("bbIbfile"));
    EXPECT_EQ(ui.saved.back().fileName, "/f/b.dat");
    // The path was reset by the new source, but the file type last confirmed for the data chooser
    // is kept: only the name follows the source.
    EXPECT_EQ(ui.saved.back().filterIndex, 2);
}

// A path can hold characters that Qt treats specially, "&" as a mnemonic mark and "<b>" as markup.
// Measuring the label's width shows whether these take room as characters, which the text alone
// cannot tell.
TEST_F(MainWindow, PathLabelsShowAnAmpersandAsItIs)
{
    chooseSource("/d/a&b.dbf");
    QLabel* source = label("lbDbfFile");
    EXPECT_EQ(source->text(), "/d/a&b.dbf");
    EXPECT_EQ(source->textFormat(), Qt::PlainText);
    EXPECT_EQ(source->buddy(), nullptr);
    // Taken as an underline, the "&" would take no room of its own.
    const QFontMetrics metrics = source->fontMetrics();
    EXPECT_GE(source->width(), metrics.horizontalAdvance("/d/a&b.dbf"));
    EXPECT_GT(metrics.horizontalAdvance("/d/a&b.dbf"), metrics.horizontalAdvance("/d/ab.dbf"));

    chooseSource("/d/<b>x</b>.dbf");
    EXPECT_GE(source->width(), metrics.horizontalAdvance("/d/<b>x</b>.dbf")) << "no markup either";
}

// Resizes the window larger, smaller and back to its normal size. Only the bar follows, keeping
// its height and taking the full width: at 600 by 300 its rectangle is (0, 300 - height, 600,
// height).
TEST_F(MainWindow, ProgressBarKeepsToTheBottomEdgeWhenResized)
{
    const QRect sourceButton = button("bbDbfFile")->geometry();
    const QRect start = button("btnExe")->geometry();
    const int barHeight = progressBar()->height();
    for (const QSize size : {QSize(600, 300), QSize(250, 90), kWindowSize}) {
        form.resize(size);
        EXPECT_EQ(progressBar()->geometry(), QRect(0, size.height() - barHeight, size.width(), barHeight));
        EXPECT_EQ(button("bbDbfFile")->geometry(), sourceButton);
        EXPECT_EQ(button("btnExe")->geometry(), start);
    }
}

// Runs through the window on real files in a fresh folder.
class MainWindowRun : public MainWindow {
protected:
    // The output paths the window proposes for people.dbf are exactly the two below, so a run
    // writes inside the temporary folder without any save chooser being answered.
    std::string source() const { return dir.file("people.dbf"); }
    std::string data() const { return dir.file("people.dat"); }
    std::string script() const { return dir.file("people.sql"); }

    test::TTempDir dir;
    // Three records: the block count at 1 record per block is 4, the last block holding the marker.
    const TDbfImage people = TDbfImage({{"NAME", 'C', 5}, {"AGE", 'N', 3}})
                                 .record({"\x88\xA2\xA0\xAD", " 42"})
                                 .record({"Ann", "\x88\xA2\xA0"}, true)
                                 .record({"\xE0\xEF", "  7"});
};

// Follows one conversion from end to end: mode, block size, completion message, data file, script
// and progress bar. The source must come out byte for byte as it went in.
TEST_F(MainWindowRun, StartButtonConvertsWithTheChosenModeAndBlockSize)
{
    test::writeFile(source(), people.bytes());
    chooseSource(source());
    click(control<QGroupBox>("rdgDecode")->findChildren<QRadioButton*>()[2]);
    typeBlockSize(QStringLiteral("1"));
    click(button("btnExe"));

    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(ui.exceptions.empty());
    // The message is compared with its exact spelling, so the literal has to match the text the
    // window passes on.
    EXPECT_EQ(ui.dones, std::vector<std::string>{"Прцесс завершен."});
    // "Oem -> Ansi": only the character field is recoded, from 866 to 1251.
    EXPECT_EQ(test::readFile(data()), std::string(" \xC8\xE2\xE0\xED  42") + "*Ann  \x88\xA2\xA0" + " \xF0\xFF     7");
    // The expected bytes are, per record, the deletion mark, NAME padded to 5 and AGE of 3. The
    // second record starts with "*" because it is marked deleted, and its AGE bytes, which a
    // recode would have changed, come out as they were since the field is numeric.
    const std::string text = test::readFile(script());
    EXPECT_NE(text.find("Create table et external file "), std::string::npos);
    EXPECT_NE(text.find(data()), std::string::npos);
    EXPECT_NE(text.find("       NAME char(5) character set WIN1251,\r\n       AGE char(3) character set NONE);\r\n"),
              std::string::npos);
    // Three records and the end marker fill 4 blocks at one record per block. The maximum stays
    // after the run while the value goes back to 0, which is why other tests can read the block
    // count here.
    EXPECT_EQ(progressBar()->maximum(), 4);
    EXPECT_EQ(progressBar()->value(), 0);
    EXPECT_EQ(test::readFile(source()), people.bytes());
    for (const char* name : {"btnExe", "bbIbfile", "bbscrippt", "bbDbfFile"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
}

TEST_F(MainWindowRun, EveryXBaseTableConvertsAndOnlyItsTextIsRecoded)
{
    // A Visual FoxPro table with its backlink, a FoxPro 2 table and a dBASE IV one with memo blocks: the
    // memo block and the integer keep the bytes 866 -> 1251 would change.
    const std::string record = std::string(" \x88\xA2\xA0\xAD", 5) + std::string("\x88\xA2\x00\x00", 4);
    for (const int version : {0x30, 0xF5, 0x8B}) {
        SCOPED_TRACE(version);
        const char type = version == 0x30 ? 'I' : 'M';
        test::writeFile(source(),
                        TDbfImage({{"NAME", 'C', 4}, {"CODE", type, 4}})
                            .version(static_cast<std::uint8_t>(version))
                            .padding(version == 0x30 ? std::string(263, '\0') : "")
                            .rawData(record)
                            .bytes());
        // The recorder keeps messages across the loop, so they are cleared for each table to make
        // the single expected message belong to this pass.
        ui.dones.clear();
        chooseSource(source());
        click(control<QGroupBox>("rdgDecode")->findChildren<QRadioButton*>()[2]);
        click(button("btnExe"));
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(ui.dones, std::vector<std::string>{"Прцесс завершен."});
        // The first 5 bytes are the deletion mark and the four recoded letters. From offset 5 on,
        // the CODE bytes must equal the source's, and the script declares them as OCTETS to match.
        EXPECT_EQ(test::readFile(data()), std::string(" \xC8\xE2\xE0\xED", 5) + record.substr(5));
        EXPECT_NE(test::readFile(script()).find("       CODE char(4) character set OCTETS);\r\n"), std::string::npos);
    }
}

// Pressing the start button takes the focus from the edit, and the number is brought into range
// before the run reads it. The run's block size is read back from the progress maximum: 4 blocks
// mean one record per block, 2 blocks mean two, and 1 block means all of them.
TEST_F(MainWindowRun, StartButtonTakesTheFocusSoTheRunGetsABlockSizeInRange)
{
    test::writeFile(source(), people.bytes());
    chooseSource(source());
    struct TCase {
        QString typed;
        int blocks;  // the progress maximum tells the records per block the run received
        QString shownAfter;
    };
    // Uses the edit's own locale for the decimal point, so the fraction is typed as that locale
    // writes it, whatever the machine's settings are.
    const QString oneAndAHalf = QStringLiteral("1") + spin()->locale().decimalPoint() + QStringLiteral("5");
    // Numbers out of range are corrected in the edit: "0" and "-7" become 1, and "123456789"
    // becomes 99999999. Empty text and the fraction stay as typed, yet the run still gets one
    // record per block.
    const TCase cases[] = {
        {QStringLiteral("0"), 4, QStringLiteral("1")},
        {QString(), 4, QString()},
        {oneAndAHalf, 4, oneAndAHalf},
        {QStringLiteral("-7"), 4, QStringLiteral("1")},
        {QStringLiteral("2"), 2, QStringLiteral("2")},
        {QStringLiteral("123456789"), 1, QStringLiteral("99999999")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeBlockSize(c.typed);
        // Without the focus in the edit the following click would move no focus, and the case
        // would not test what it is meant to.
        ASSERT_TRUE(spin()->hasFocus());
        ui.dones.clear();
        click(button("btnExe"));
        EXPECT_EQ(ui.dones.size(), 1u);
        EXPECT_TRUE(ui.exceptions.empty());
        EXPECT_EQ(progressBar()->maximum(), c.blocks);
        EXPECT_EQ(spin()->text(), c.shownAfter);
        // With mode "None", the default, the data file equals the record area of the source
        // whatever the block size.
        EXPECT_EQ(test::readFile(data()), people.records());
    }

    // A click delivered by a program, with no press to move the focus, gets a value in range too.
    typeBlockSize(QStringLiteral("0"));
    // QAbstractButton::click() emits the signal without moving the focus, so the edit keeps it and
    // the correction has to come from the start handler's path instead.
    button("btnExe")->click();
    EXPECT_EQ(progressBar()->maximum(), 4);
    EXPECT_EQ(spin()->text(), "1");
    EXPECT_TRUE(ui.exceptions.empty());
}

// Field names that cannot serve as column names are changed and the change is reported in the
// completion box: DATE gets a trailing underscore and the hyphen in marker-col becomes one. The
// script is compared whole, which also fixes its line ends, indents and the leading isDelete
// column.
TEST_F(MainWindowRun, ScriptForADateFieldHasTheDefaultLegalNamesAndCharacterSets)
{
    const auto withDate = TDbfImage({{"DATE", 'D', 8}, {"marker-col", 'C', 2}}).record({"20240131", "ab"});
    test::writeFile(source(), withDate.bytes());
    chooseSource(source());
    click(button("btnExe"));
    EXPECT_EQ(ui.dones,
              std::vector<std::string>{"Прцесс завершен.\n\nполе 1 «DATE» стало столбцом DATE_\n"
                                       "поле 2 «marker-col» стало столбцом marker_col"});
    EXPECT_EQ(test::readFile(script()),
              "Create table et external file '" + data()
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       DATE_ char(8) character set NONE,\r\n"
                    "       marker_col char(2) character set NONE);\r\n");
    EXPECT_EQ(test::readFile(data()), withDate.records());
}

TEST_F(MainWindowRun, TheCompletionBoxTellsWhatTheConsoleProgramWouldPrint)
{
    // A renamed field, a field of length 0, two bytes after the fields of every record, and a row of 65,536
    // bytes in Firebird.
    std::vector<test::TFieldSpec> fields{{"\x96\xA5\xAD\xA0", 'C', 2}, {"GAP", 'C', 0}};
    for (int i = 0; i < 256; ++i) {
        // Appended apart: g++ 12 warns falsely (-Wrestrict) about "F" + a string.
        std::string name = "F";
        name += std::to_string(i);
        fields.push_back({name, 'C', 255});
    }
    // Together with isDelete (1), Tsena (2), 256 fields of 255 (65280) and filler (2), this field
    // brings the character columns to 65500 bytes. The expected row size of 65536 is 36 more, so
    // the limit is judged on more than the characters, and this table passes it by a single byte.
    fields.push_back({"L", 'C', 215});
    TDbfImage image(fields);
    // The record length in the header is made 2 larger than the fields add up to, which produces
    // the bytes that belong to no field and the filler column that declares them.
    image.recordLength(static_cast<std::uint16_t>(image.recordLengthValue() + 2)).languageDriver(0x65);
    test::writeFile(source(), image.bytes());
    chooseSource(source());
    click(button("btnExe"));
    EXPECT_TRUE(ui.errors.empty());
    ASSERT_EQ(ui.dones.size(), 1u);
    EXPECT_EQ(ui.dones[0],
              "Прцесс завершен.\n\n"
              "поле 1 «Цена» стало столбцом Tsena\n"
              "поле 2 «GAP» длины 0 не вошло в скрипт\n"
              "после полей в каждой записи ещё 2 байта: их объявляет столбец filler\n"
              "строка таблицы занимает в Firebird 65536 байт, больше 65535 допустимых: скрипт не "
              "загрузится");
    EXPECT_NE(test::readFile(script()).find("filler char(2) character set OCTETS);"), std::string::npos);
}

// A table the converter declines is reported through the error box, not the exception box, and
// before either output file is created.
TEST_F(MainWindowRun, RefusedSourceShowsTheErrorBoxAndWritesNothing)
{
    // The shared table is const, so a copy is made before its version byte is changed.
    test::writeFile(source(), TDbfImage(people).version(4).bytes());
    chooseSource(source());
    click(button("btnExe"));
    EXPECT_EQ(ui.errors, std::vector<std::string>{"Этот dbf формат не поддерживается"});
    EXPECT_TRUE(ui.dones.empty());
    EXPECT_TRUE(ui.exceptions.empty());
    EXPECT_FALSE(std::filesystem::exists(data()));
    EXPECT_FALSE(std::filesystem::exists(script()));
    EXPECT_EQ(progressBar()->value(), 0);
}

// A run that fails must leave the window ready for another. The same path is started twice, first
// with no file there and then with the file in place, without choosing it again; the count of
// exceptions staying at 1 shows that the second run added none.
TEST_F(MainWindowRun, FailureReachesTheErrorBoxAndTheWindowStaysUsable)
{
    chooseSource(source());  // typed in the chooser, but not there
    click(button("btnExe"));
    EXPECT_EQ(ui.exceptions, std::vector<std::string>{"File not found"});
    EXPECT_TRUE(ui.dones.empty());
    EXPECT_EQ(progressBar()->value(), 0);

    test::writeFile(source(), people.bytes());
    click(button("btnExe"));
    EXPECT_EQ(ui.exceptions.size(), 1u);
    EXPECT_EQ(ui.dones, std::vector<std::string>{"Прцесс завершен."});
    EXPECT_EQ(test::readFile(data()), people.records());
}

// Makes the disk appear full by limiting the size of files this process may write. The data file
// from an earlier conversion must survive unchanged, and the folder must hold no leftovers.
TEST_F(MainWindowRun, AFileSizeLimitGivesAnErrorBoxAndLeavesNoTemporaryFile)
{
    TDbfImage big({{"TEXT", 'C', 100}});
    // Each record takes 101 bytes, the deletion mark and 100 characters, so 40000 of them are
    // about 4 MB, well over the limit of 1 MiB set below. The source is written before the limit
    // applies to it.
    for (int i = 0; i < 40000; ++i) big.record({"record " + std::to_string(i)});
    test::writeFile(source(), big.bytes());
    test::writeFile(data(), "earlier data");
    chooseSource(source());
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit is passed on as it was, because an
    // unprivileged process could not raise it again afterwards.
    const rlimit small{1 << 20, previous.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No fatal assertion stands between setting and restoring the limit, as an early return would
    // leave it in force for the tests that run later in this process.
    click(button("btnExe"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(ui.exceptions, std::vector<std::string>{data() + ": Disk full"});
    EXPECT_TRUE(ui.dones.empty());
    EXPECT_EQ(test::readFile(data()), "earlier data");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in an unspecified order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"people.dat", "people.dbf"})) << "no temporary file, no script";
}

// The label keeps three things apart: its text is the full path, its shown text may be shortened,
// and its tooltip carries the full path. Code that reads the path back from the label therefore
// gets all of it.
TEST_F(MainWindow, LongPathIsElidedInTheMiddleButKeptWholeAsTextAndTooltip)
{
    const std::string longPath = "/home/user/Папка с пробелами/Ещё одна папка с длинным именем/Таблица 1.dbf";
    chooseSource(longPath);
    TPathLabel* source = pathLabel("lbDbfFile");
    EXPECT_EQ(source->text().toStdString(), longPath) << "the label holds the whole path";
    const QString shown = source->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Таблица 1.dbf"))) << shown.toStdString();
    // U+2026 is the single ellipsis character that takes the place of the cut middle, so both the
    // start of the path and the file name stay readable.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(source->geometry().right(), form.width() - 1) << "the label ends at the window's right edge";
    // The source's tooltip continues after the path with a line about the file, hence the newline
    // in the check; an output label's tooltip is the path alone.
    EXPECT_TRUE(source->toolTip().startsWith(QString::fromStdString(longPath) + QLatin1Char('\n')));
    EXPECT_EQ(pathLabel("lbIbfile")->toolTip().toStdString(),
              "/home/user/Папка с пробелами/Ещё одна папка с длинным именем/Таблица 1.dat");

    // What is drawn is the elided text, as a plain label would draw it.
    QLabel plain(shown, &form);
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(source->font());
    plain.setPalette(source->palette());
    plain.setGeometry(source->geometry());
    EXPECT_EQ(source->grab().toImage(), plain.grab().toImage());

    // Elision is worked out anew when the window's width changes: in a wide window the label
    // shrinks to its size hint with the full path, and at the old size the same shortened text
    // must come back.
    form.resize(1400, kWindowSize.height());
    EXPECT_EQ(source->shownText().toStdString(), longPath) << "with room enough the whole path shows";
    EXPECT_EQ(source->size(), source->sizeHint());
    form.resize(kWindowSize);
    EXPECT_EQ(source->shownText(), shown);

    chooseSource("/d/a.dbf");
    EXPECT_EQ(source->shownText(), "/d/a.dbf") << "a short path shows as it is";
    EXPECT_EQ(source->size(), source->sizeHint());
}

// Qt shows a tooltip as rich text when it looks like markup, so a path holding "<b>" has to be
// escaped, or its tags would vanish from the tip.
TEST_F(MainWindow, PathLabelTooltipIsShownAsPlainText)
{
    chooseSource("/d/<b>x</b>.dbf");
    const QString tip = label("lbIbfile")->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << tip.toStdString();
    // The non-breaking spaces in the converted tooltip are turned into ordinary ones so that the
    // literals below can be written and matched with plain spaces.
    const QString sourceTip = label("lbDbfFile")->toolTip().replace(QChar::Nbsp, QLatin1Char(' '));
    EXPECT_TRUE(sourceTip.contains(QStringLiteral("/d/&lt;b&gt;x&lt;/b&gt;.dbf"))) << sourceTip.toStdString();
    EXPECT_TRUE(sourceTip.endsWith(QStringLiteral("File not found</p>"))) << "nothing is there";
}

// The window's font lists several families, and which one is used depends on what the machine has.
// Each is therefore tried alone, to show that 99999999, the largest block size, fits the edit
// whichever one is picked.
TEST_F(MainWindow, BlockSizeEditShowsAllEightDigitsWithEveryFallbackFont)
{
    TSpinEdit* edit = spin();
    const QFont windowFont = form.font();
    ASSERT_FALSE(windowFont.families().isEmpty());
    // A focused edit draws a blinking cursor, which would make the two pictures compared below
    // differ for a reason that has nothing to do with scrolling.
    button("bbDbfFile")->setFocus();  // no cursor in the edit
    const QRect place = edit->geometry();
    for (const QString& family : windowFont.families()) {
        SCOPED_TRACE(family.toStdString());
        QFont font = windowFont;
        font.setFamilies({family});
        form.setFont(font);
        edit->setText(QStringLiteral("99999999"));
        EXPECT_EQ(edit->geometry(), place) << "a font does not move or resize the edit";
        EXPECT_EQ(edit->font().pointSize(), 8);
        // QFontInfo tells the family actually resolved. Comparing it shows that the edit took over
        // the family set on the form, while the point size is checked separately.
        EXPECT_EQ(QFontInfo(edit->font()).family(), QFontInfo(font).family());

        // The room QLineEdit draws its text in: its contents inside the frame, less the arrow buttons
        // (the text margin) and the two pixels it keeps free on each side.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // The final 4 is the two free pixels at each side. Subtracting the margins first matters
        // because the right one covers the arrow buttons, where no digit may be drawn.
        const int room = contents.width() - edit->textMargins().left() - edit->textMargins().right() - 4;
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(QStringLiteral("99999999")), room);
        // The right margin stands on both sides and cancels out: the text room must be no wider
        // than the distance from the edit's left edge to the arrow button.
        EXPECT_LE(room + edit->textMargins().right(), edit->upButton()->x() + edit->textMargins().right());

        // Nothing scrolls: the edit looks the same with its cursor before the first digit and after the last.
        edit->setCursorPosition(0);
        const QImage atStart = edit->grab().toImage();
        // Position 8 is behind the last of the eight digits. If they did not fit, the edit would
        // scroll to bring the cursor into view and the picture would change.
        edit->setCursorPosition(8);
        EXPECT_EQ(edit->grab().toImage(), atStart);
    }
    form.setFont(windowFont);
}

// What a user can see of the window and of its open chooser, which is shown (and cancelled) to look.
std::vector<std::string> stateOf(TfrmMain& window, test::TRecordingUi& ui)
{
    // Every name looked up here must exist in the window, as the results are used without a null
    // check.
    std::vector<std::string> state;
    for (const char* name : {"lbDbfFile", "lbIbfile", "lbsqlscript"}) {
        const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        state.push_back(label->text().toStdString() + " | " + label->toolTip().toStdString()
                        + (label->isEnabled() ? " | enabled" : " | disabled"));
    }
    for (const char* name : {"bbIbfile", "bbscrippt", "btnExe"})
        state.push_back(std::string(name)
                        + (window.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled() ? " on" : " off"));
    // The cancel leaves the paths alone, so looking does not alter the window. The recorder does
    // gain one request, and only its file name goes into the state; the starting folder, which
    // carries over from earlier windows, is left out.
    ui.openAnswers.push_back({std::nullopt});
    window.bbDbfFileClick();
    state.push_back("chooser opens on " + ui.opened.back().fileName);
    return state;
}

// Takes the state after an ordinary open chooser as the reference and requires the command line
// and a drop to end in the same state, tooltips and enabled controls included. Each of the first
// two uses its own window and recorder, so nothing is left over from one to the next.
TEST_F(MainWindow, SourceFromTheCommandLineOrADropDoesWhatTheOpenChooserDoes)
{
    test::TTempDir dir;
    const std::string source = dir.file("my.data.dbf");
    test::writeFile(source, TDbfImage({{"NAME", 'C', 5}}).record({"Ann"}).languageDriver(0x26).bytes());

    test::TRecordingUi chooserUi;
    TfrmMain chosen(chooserUi);
    chooserUi.openAnswers.push_back({source});
    chosen.bbDbfFileClick();
    const std::vector<std::string> expected = stateOf(chosen, chooserUi);
    // Fixes the reference itself, so that three equally wrong windows could not pass by agreeing
    // with each other. The code page in the tooltip comes from the language driver byte set in the
    // table above.
    ASSERT_EQ(expected[0], source + " | " + source + "\nЗаписей: 1\nПолей: 1\nКодовая страница: 866 | enabled");

    test::TRecordingUi commandLineUi;
    TfrmMain started(commandLineUi);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The argument is a bare file name, so the working folder must be the table's while it is
    // resolved. It is put back before the fatal assertion, which could otherwise leave the process
    // in a folder about to be deleted.
    std::filesystem::current_path(dir.path());
    const char* argv[] = {"dbf2ext", "my.data.dbf"};
    const std::optional<std::string> argument = sourceArgument(2, argv);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(argument);
    started.openSource(*argument);
    EXPECT_EQ(stateOf(started, commandLineUi), expected) << "the command line";

    ASSERT_TRUE(drop(source));
    EXPECT_EQ(stateOf(form, ui), expected) << "a drop";
    EXPECT_FALSE(drop(dir.path().string())) << "a folder is no source";
    // The refused folder must not have disturbed the source taken just before.
    EXPECT_EQ(caption("lbDbfFile"), source);
}

// The file name's bytes are not valid UTF-8, so any step that went through ordinary text would
// lose them. The record count in the tooltip shows the file was opened by its exact name, and the
// outputs and the path inside the script must carry the same bytes.
TEST_F(MainWindowRun, DroppedSourceWithANameInCodePage1251IsConvertedWithItsExactBytes)
{
    const std::string cp1251 = dir.file("\xD2\xE0\xE1\xEB\xE8\xF6\xE0 1.dbf");
    test::writeFile(cp1251, people.bytes());
    ASSERT_TRUE(drop(cp1251));
    EXPECT_TRUE(label("lbDbfFile")->toolTip().contains(QStringLiteral("Записей: 3")));
    // The label's text looks damaged on screen but still converts back to the original bytes; the
    // replacement characters checked next belong to the shown text.
    EXPECT_EQ(textToPath(label("lbDbfFile")->text()), cp1251);
    EXPECT_TRUE(pathLabel("lbDbfFile")->shownText().endsWith(QStringLiteral("\uFFFD\uFFFD\uFFFD 1.dbf")));
    click(button("btnExe"));
    EXPECT_TRUE(ui.exceptions.empty());
    EXPECT_EQ(ui.dones,
              std::vector<std::string>{"Прцесс завершен.\n\nв пути к файлу данных есть символы вне ASCII: "
                                       "Firebird откроет файл только через соединение в кодировке имени "
                                       "(UTF8 для имени в UTF-8), через другое прочтёт другой файл, а имя в "
                                       "кодировке 1251 или 866 не откроет вовсе"});
    // This local hides the fixture's data(), which names people.dat. The outputs here follow the
    // dropped file's name instead.
    const std::string data = dir.file("\xD2\xE0\xE1\xEB\xE8\xF6\xE0 1.dat");
    EXPECT_EQ(test::readFile(data), people.records());
    EXPECT_NE(test::readFile(dir.file("\xD2\xE0\xE1\xEB\xE8\xF6\xE0 1.sql")).find(data), std::string::npos);
}

// Needs no fixture, because the windows must be created and destroyed at chosen moments. It checks
// that the folder of a chosen source is stored and that a later window's chooser starts there,
// also when the folder's name is not valid UTF-8.
TEST(MainWindowSettings, OpenChooserStartsInTheFolderOfTheLastSourceOfAnEarlierRun)
{
    // Choosing a source writes to the stored settings, so these have to lie outside the home
    // folder while the tests run.
    EXPECT_FALSE(
        QSettings(QStringLiteral("dbf2ext"), QStringLiteral("dbf2ext")).fileName().startsWith(QDir::homePath()))
        << "the tests keep away from the user's settings";
    struct TCase {
        std::string source, folder;
    };
    const TCase cases[] = {
        {"/data/old/a.dbf", "/data/old"},
        {"/data/\xCF\xE0\xEF\xEA\xE0/b.dbf", "/data/\xCF\xE0\xEF\xEA\xE0"},  // "Папка" in 1251
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        {
            // The inner block ends the first window's life before the second is built, as the end
            // of one program run and the start of another would.
            test::TRecordingUi ui;
            TfrmMain earlier(ui);
            ui.openAnswers.push_back({c.source});
            earlier.bbDbfFileClick();
        }
        test::TRecordingUi ui;
        TfrmMain later(ui);
        ui.openAnswers.push_back({std::nullopt});
        later.bbDbfFileClick();
        ASSERT_EQ(ui.opened.size(), 1u);
        EXPECT_EQ(ui.opened[0].initialDir, c.folder);
        // The folder is remembered but not the file: a new window has no previous source to open
        // on.
        EXPECT_EQ(ui.opened[0].fileName, "");
    }
}

// Runs `act` once, at the first paint of the object it filters.
class TOnFirstPaint : public QObject {
public:
    explicit TOnFirstPaint(std::function<void()> act) : m_act(std::move(act)) {}
    // Tests read this afterwards to be sure the hook fired; without it a run that painted nothing
    // would let them pass without testing anything.
    bool done = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done) {
            // Set before the action runs, so that a paint caused by the action itself does not
            // start it a second time.
            done = true;
            m_act();
        }
        // Returning false lets the paint event go on to its widget, so the run draws its bar as it
        // would without the filter.
        return false;
    }

private:
    std::function<void()> m_act;
};

// A close request arriving in the middle of a run must be neither lost nor carried out too early:
// the run finishes, the box is shown over a window that is still there, and the window closes
// after that.
TEST_F(MainWindowRun, CloseRequestDuringARunClosesTheWindowAfterTheFinishingBox)
{
    test::writeFile(source(), people.bytes());
    chooseSource(source());
    typeBlockSize(QStringLiteral("1"));

    // While the run holds the thread, the window system queues a close request, as a click on the
    // title bar's close button does; the run paints its progress bar without the event loop.
    TOnFirstPaint closer([this] {
        // Asynchronous delivery only queues the request. It is handled when some event loop next
        // takes window-system events, which is what happens with a real click on the title bar.
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(form.windowHandle());
    });

    // The finishing box: a modal dialog with its own event loop, closed after a while, as a user would.
    bool visibleWhileBoxUp = false;
    // Visibility is read as the box comes up, before its event loop starts. That loop then gives
    // the queued close request a chance to be delivered while the box is open.
    ui.whileBoxShown = [&] {
        visibleWhileBoxUp = form.isVisible();
        QDialog box;
        box.setModal(true);
        QTimer::singleShot(50, &box, &QDialog::accept);
        box.exec();
    };
    typeBlockSize(QStringLiteral("1"));
    // Press and release are sent apart because a button emits its click on release. The filter is
    // put on the bar in between, so the first paint it sees comes after the press has been dealt
    // with.
    QTest::mousePress(button("btnExe"), Qt::LeftButton);
    progressBar()->installEventFilter(&closer);
    QTest::mouseRelease(button("btnExe"), Qt::LeftButton);
    progressBar()->removeEventFilter(&closer);

    EXPECT_TRUE(closer.done);
    EXPECT_EQ(ui.dones, std::vector<std::string>{"Прцесс завершен."});
    EXPECT_TRUE(visibleWhileBoxUp) << "the window closes after the box, not before";
    // No events are processed between the release and this check, so the window must already have
    // closed by the time the start handler returned.
    EXPECT_FALSE(form.isVisible()) << "the close request was lost";
    EXPECT_EQ(test::readFile(data()), people.records());
}

// An impatient second click on the start button while a run is busy must not start another
// conversion. Here the recorder's box runs no event loop, so the queued click has to be dealt with
// by the window itself.
TEST_F(MainWindowRun, ClickMadeDuringARunIsDroppedAsTheBoxWouldDropIt)
{
    test::writeFile(source(), people.bytes());
    chooseSource(source());
    typeBlockSize(QStringLiteral("1"));
    // A click on the start button queued while the run holds the thread.
    QWindow* window = form.windowHandle();
    // The window system gives positions relative to the window, so a point 10 pixels inside the
    // button is mapped to the form first, and to the screen when the event is made.
    const QPointF at = button("btnExe")->mapTo(&form, QPointF(10, 10));
    TOnFirstPaint clicker([&] {
        const QPointF global = window->mapToGlobal(at);
        // The arguments after the positions are the buttons held and the button that changed: the
        // press reports the left button as held, the release reports none.
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    });
    QTest::mousePress(button("btnExe"), Qt::LeftButton);
    progressBar()->installEventFilter(&clicker);
    QTest::mouseRelease(button("btnExe"), Qt::LeftButton);
    progressBar()->removeEventFilter(&clicker);
    // Delivers whatever is still queued. A click that had survived the run would start a second
    // one here, and the count of finishing messages below would be 2.
    QCoreApplication::processEvents();

    EXPECT_TRUE(clicker.done);
    EXPECT_EQ(ui.dones.size(), 1u) << "no second run, inside the first one's box or after it";
    EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace dbf2ext
