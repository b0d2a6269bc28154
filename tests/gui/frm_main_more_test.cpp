/*
 * Drives the main window by clicks, drops and changed fields, then checks its layout, its enabled
 * controls, the message texts and the files written. TRecordingUi stands in for the dialogs: a
 * test queues the answer to the open dialog beforehand and reads the finished and error texts
 * afterwards. Each test gets a fresh folder and window, and the saved choices are removed before
 * and after it. With DBF2EXT_LOAD defined, more tests load tables into Firebird databases, read
 * them back with isql-fb and, in two of them, compare them with what the console program loads.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "dbf_image.h"
#include "frm_main.h"
#include "path_label.h"
#include "recording_ui.h"
#include "spin_edit.h"
#include "temp_dir.h"
#ifdef DBF2EXT_LOAD
#include "window_load.h"
#endif

namespace dbf2ext {
namespace {

using test::TDbfImage;

// QSettings::remove on a group's name also removes the keys below it, so the page's choices go and
// settings outside "more" stay.
void forgetTheChoices()
{
    QSettings(QStringLiteral("dbf2ext"), QStringLiteral("dbf2ext")).remove(QStringLiteral("more"));
}

// The window with its migration page, on real files in a fresh folder.
class MoreWindow : public ::testing::Test {
protected:
    // The choices must go before the window is built, because a new window starts from the saved
    // ones. Waiting until the window is active keeps the clicks and focus checks from running too
    // early.
    void SetUp() override
    {
        forgetTheChoices();
        form = std::make_unique<TfrmMain>(ui);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The window goes first, so that the choices are removed when no window is left that could
    // write them again.
    void TearDown() override
    {
        form.reset();
        forgetTheChoices();
    }

    // findChild matches the object name and the class T together, so a control that was renamed or
    // changed its class is reported here by name.
    template <typename T>
    T* control(const char* name)
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The click travels as a mouse event, so a disabled button ignores it, which a direct call of
    // the handler would not show.
    void click(const char* name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }
    // btnMore toggles the page, so it is clicked only when the page is hidden, and a second call
    // changes nothing. isHidden looks at the group's own state; isVisible would be false in a
    // window that was never shown, even with the page open.
    void showMore()
    {
        if (control<QGroupBox>("grpMore")->isHidden()) click("btnMore");
    }
    // The first path is the dialog's main answer and the rest its list of further files, empty for
    // a single source. The answer has to be queued before the click that asks for it. The paths
    // must not be empty.
    void chooseSources(const std::vector<std::string>& paths)
    {
        ui.openAnswers.push_back({paths.front(), 1, {paths.begin() + 1, paths.end()}});
        click("bbDbfFile");
    }
    // setText emits textChanged but not textEdited, so the window learns of the new text only
    // through the former.
    void setText(const char* name, const QString& text) { control<QLineEdit>(name)->setText(text); }
    // Drops a file manager's URLs of `paths`; returns whether the window took them.
    bool drop(const std::vector<std::string>& paths)
    {
        // Percent encoding keeps the slashes and covers spaces and letters outside ASCII; each URL
        // ends in CR LF, as the text/uri-list format wants.
        QByteArray list;
        for (const std::string& path : paths)
            list += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), list);
        QDragEnterEvent enter(QPoint(200, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        // As in a real drag, a window that refuses the enter event gets no drop.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(200, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &dropped);
        return dropped.isAccepted();
    }
    // Returns a set, so comparing it with the expected one catches a control wrongly enabled as
    // well as one wrongly disabled. A control inside a disabled parent counts as disabled too.
    std::set<std::string> enabledNewControls()
    {
        std::set<std::string> enabled;
        for (const char* name :
             {"chkTyped", "edTableName", "cbCodePage", "cbTypedCharset", "chkLoad", "edDatabase", "bbDatabase",
              "edUser", "edPassword", "edExternalDir", "btnCancel", "bbIbfile", "bbscrippt", "btnExe"})
            if (control<QWidget>(name)->isEnabled()) enabled.insert(name);
        return enabled;
    }

    test::TTempDir dir;
    test::TRecordingUi ui;
    // Declared after ui, with which it is built: members are destroyed in reverse order, so the
    // window goes before the ui it uses.
    std::unique_ptr<TfrmMain> form;
    // Code page 866 by its header (0x26); the text is "Иван", "Ян" in 866.
    const TDbfImage people = TDbfImage({{"NAME", 'C', 5}, {"AGE", 'N', 3}})
                                 .record({"\x88\xA2\xA0\xAD", " 42"})
                                 .record({"\x9F\xAD", "  7"})
                                 .languageDriver(0x26);
};

// Runs the same checks with the page hidden and then shown, and at the end hides the page again to
// see the window return to its first size.
TEST_F(MoreWindow, ConversionControlsKeepTheirPlacesCaptionsAndTabOrderWithThePageShownOrNot)
{
    struct TPlace {
        const char* name;
        QRect geometry;  // an empty size: only the position is fixed, the label sizes itself
        QString caption;
    };
    const TPlace places[] = {
        {"rdgDecode", {8, 5, 99, 89}, QStringLiteral("Перекодировка")},
        {"bbDbfFile", {114, 10, 84, 25}, QStringLiteral("dbf file")},
        {"bbIbfile", {114, 38, 84, 25}, QStringLiteral("ib ext. file ")},
        {"bbscrippt", {114, 66, 84, 25}, QStringLiteral("sql script")},
        {"lbDbfFile", {207, 16, 0, 0}, QStringLiteral("?")},
        {"lbIbfile", {207, 44, 0, 0}, QStringLiteral("?")},
        {"lbsqlscript", {207, 73, 0, 0}, QStringLiteral("?")},
        {"speKolRec", {132, 96, 65, 22}, QStringLiteral("1000")},
        {"Label1", {9, 101, 0, 0}, QStringLiteral("Кол. записей в блоке")},
        {"btnExe", {232, 96, 89, 25}, QStringLiteral("Выполнить")},
    };
    // For the spin edit the caption is its value, so the "1000" in the table checks the block size
    // the window starts with. A widget of another class gives an empty text.
    const auto captionOf = [](QWidget* widget) {
        if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
        if (auto* spin = qobject_cast<TSpinEdit*>(widget)) return QString::number(spin->value());
        return QString();
    };
    // Follows the focus chain from the first radio button to btnExe and collects the names of the
    // controls that Tab can reach. A radio button is entered under its group's name and repeated
    // names are dropped, so the three buttons count as one "rdgDecode".
    const auto tabOrder = [this] {
        std::vector<std::string> order;
        QWidget* widget = control<QGroupBox>("rdgDecode")->findChild<QRadioButton*>();
        // The focus chain is a ring, so without the limit of 100 steps a chain lacking btnExe
        // would never end.
        for (int guard = 0; guard < 100; ++guard, widget = widget->nextInFocusChain()) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->window() != form.get()) continue;
            const bool item = qobject_cast<QRadioButton*>(widget) != nullptr;
            const std::string name = (item ? widget->parentWidget() : widget)->objectName().toStdString();
            if (order.empty() || order.back() != name) order.push_back(name);
            if (name == "btnExe") break;
        }
        return order;
    };
    const std::vector<std::string> conversionOrder{"rdgDecode", "bbDbfFile", "bbIbfile",
                                                   "bbscrippt", "speKolRec", "btnExe"};
    // The hidden state comes first because the window starts that way, and showMore only opens the
    // page.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "page shown" : "page hidden");
        if (shown) showMore();
        EXPECT_EQ(form->width(), 399);
        // Equal only if the height is 148 exactly while the page is hidden, so one line checks
        // both states.
        EXPECT_EQ(form->height() == 148, !shown);
        for (const TPlace& p : places) {
            SCOPED_TRACE(p.name);
            QWidget* widget = control<QWidget>(p.name);
            EXPECT_EQ(widget->pos(), p.geometry.topLeft());
            if (!p.geometry.size().isEmpty()) {
                EXPECT_EQ(widget->size(), p.geometry.size());
            }
            EXPECT_EQ(captionOf(widget), p.caption);
            EXPECT_TRUE(widget->isVisible());
        }
        const QStringList items{QStringLiteral("None"), QStringLiteral("Ansi -> Oem"), QStringLiteral("Oem -> Ansi")};
        const QList<QRadioButton*> radios = control<QGroupBox>("rdgDecode")->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(radios[i]->text(), items[i]);
            // The buttons stand 22 pixels apart, at 18, 40 and 62; each is 20 high, which leaves 2
            // between them.
            EXPECT_EQ(radios[i]->geometry(), QRect(8, 18 + 22 * i, 87, 20));
        }
        EXPECT_TRUE(radios[0]->isChecked());
        EXPECT_EQ(tabOrder(), conversionOrder);
        // The bar keeps to the bottom edge: at height 148 it starts at 132, and it moves down as
        // the page makes the window taller.
        EXPECT_EQ(control<QWidget>("myProgressBar")->geometry(), QRect(0, form->height() - 16, form->width(), 16));
        // Nothing new lies over a conversion control.
        for (QWidget* other : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A hidden widget still has a geometry, which may lie under a visible control without
            // harm.
            if (!other->isVisible()) continue;
            for (const TPlace& p : places) {
                QWidget* own = control<QWidget>(p.name);
                if (other == own || other->objectName() == "myProgressBar") continue;
                EXPECT_FALSE(other->geometry().intersects(own->geometry()))
                    << other->objectName().toStdString() << " over " << p.name;
            }
        }
    }
    click("btnMore");
    EXPECT_EQ(form->size(), QSize(399, 148)) << "hiding the page gives the window its first size";
}

// The cases run in order on one window, and each builds on the choices the earlier ones left.
TEST_F(MoreWindow, NewControlsAreEnabledAsTheChoicesAllow)
{
    const std::string source = dir.file("people.dbf");
    const std::string other = dir.file("other.dbf");
    test::writeFile(source, people.bytes());
    test::writeFile(other, people.bytes());
    showMore();
    struct TCase {
        const char* name;
        std::function<void()> act;
        std::set<std::string> enabled;
    };
    // Without a source only the choices that need none are enabled. Loading turns off the typed
    // table's box, the table name and the two output buttons, and btnExe waits for a database
    // name. A name with a server in front also opens the user, password and external folder.
    // Several sources leave the table name and output buttons off, as one name cannot serve them
    // all.
    const TCase cases[] = {
        {"no source", [] {}, {"chkTyped", "edTableName", "cbCodePage", "chkLoad"}},
        {"a source",
         [&] { chooseSources({source}); },
         {"chkTyped", "edTableName", "cbCodePage", "chkLoad", "bbIbfile", "bbscrippt", "btnExe"}},
        {"typed",
         [&] { click("chkTyped"); },
         {"chkTyped", "edTableName", "cbCodePage", "cbTypedCharset", "chkLoad", "bbIbfile", "bbscrippt", "btnExe"}},
        {"load, no database yet",
         [&] { click("chkLoad"); },
         {"cbCodePage", "cbTypedCharset", "chkLoad", "edDatabase", "bbDatabase"}},
        {"load into a file",
         [&] { setText("edDatabase", QString::fromStdString(dir.file("x.fdb"))); },
         {"cbCodePage", "cbTypedCharset", "chkLoad", "edDatabase", "bbDatabase", "btnExe"}},
        {"load through a server",
         [&] { setText("edDatabase", QStringLiteral("localhost:/srv/x.fdb")); },
         {"cbCodePage", "cbTypedCharset", "chkLoad", "edDatabase", "bbDatabase", "edUser", "edPassword",
          "edExternalDir", "btnExe"}},
        {"no load, several sources",
         [&] {
             // Loading is still on from the cases before, so this click turns it off. The typed
             // table stays chosen, which is why cbTypedCharset remains in the expected set.
             click("chkLoad");
             chooseSources({source, other});
         },
         {"chkTyped", "cbCodePage", "cbTypedCharset", "chkLoad", "btnExe"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(enabledNewControls(), c.enabled);
    }
    EXPECT_EQ(control<QLineEdit>("edPassword")->echoMode(), QLineEdit::Password);
}

// Index 0 of the list leaves the code page to the header or, if that names none, to the text; 1
// states 866 and 2 states 1251.
TEST_F(MoreWindow, CodePageLabelTellsWhereTheCodePageComesFrom)
{
    const std::string fromHeader = dir.file("header.dbf");
    const std::string guessed = dir.file("guessed.dbf");
    test::writeFile(fromHeader, people.bytes());
    // No code page in the header; Russian words in 1251.
    TDbfImage text({{"NAME", 'C', 40}});
    // Each record holds 16 Cyrillic letters, so six of them give the guess 96 letters to go by.
    for (int i = 0; i < 6; ++i) text.record({"\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0 \xea\xe0\xea \xe4\xe5\xeb\xe0"});
    test::writeFile(guessed, text.languageDriver(0).bytes());
    showMore();
    struct TCase {
        std::string source;
        int choice;
        QString shown;
    };
    // In the last two cases a stated code page wins, first over the guess of 1251 and then over
    // the header's 866.
    const TCase cases[] = {
        {fromHeader, 0, QStringLiteral("866: из заголовка")},
        {guessed, 0, QStringLiteral("1251: угадана по тексту")},
        {guessed, 1, QStringLiteral("866: задана")},
        {fromHeader, 2, QStringLiteral("1251: задана")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.source + " " + std::to_string(c.choice));
        control<QComboBox>("cbCodePage")->setCurrentIndex(c.choice);
        chooseSources({c.source});
        EXPECT_EQ(control<QLabel>("lbCodePage")->text(), c.shown);
    }
}

// A dBASE III table with a memo, its .dbt written by hand: block 0 holds the next free block, block 1 the memo
// "Привет" (866) ended by two 0x1A.
void writeMemoTable(const std::string& dbf)
{
    // A memo field holds its block number as text, right-aligned in 10 characters. The first
    // record points to block 1; the second is blank and so has no memo, which the load tests
    // expect back as null.
    test::writeFile(dbf,
                    TDbfImage({{"NAME", 'C', 5}, {"NOTE", 'M', 10}})
                        .version(0x83)
                        .languageDriver(0x26)
                        .record({"\x88\xA2\xA0\xAD", "         1"})
                        .record({"\x9F\xAD", "          "})
                        .bytes());
    // Two blocks of 512 bytes, so block 1 starts at offset 512. The zeros fill up whatever the
    // header and the memo leave.
    std::string dbt(1024, '\0');
    dbt[0] = 2;
    const std::string memo = "\x8F\xE0\xA8\xA2\xA5\xE2\x1A\x1A";
    dbt.replace(512, memo.size(), memo);
    test::writeFile(std::filesystem::path(dbf).replace_extension(".dbt").string(), dbt);
}

// Maps each file name to the whole content, so comparing two maps checks which files exist and
// every byte in them. Subfolders are not entered.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = test::readFile(entry.path().string());
    return files;
}

// Runs a window whose page was never opened, then one with the page open and its options
// untouched, and expects the same files byte for byte. Both runs use one folder because the script
// names the data file by its path.
TEST_F(MoreWindow, OptionsLeftAloneRunAsThePlainWindowRuns)
{
    const std::string source = dir.file("notes.dbf");
    writeMemoTable(source);
    {
        test::TRecordingUi plainUi;
        TfrmMain plain(plainUi);
        plainUi.openAnswers.push_back({source});
        plain.bbDbfFileClick();
        plain.btnExeClick();
        ASSERT_EQ(plainUi.dones.size(), 1u);
    }
    const std::map<std::string, std::string> plainFiles = filesIn(dir.path());
    ASSERT_EQ(plainFiles.size(), 4u) << "source, memo file, data file and script";
    // The first run's results are removed so that the second comparison can only succeed on files
    // the second run wrote.
    std::filesystem::remove(dir.file("notes.dat"));
    std::filesystem::remove(dir.file("notes.sql"));

    showMore();
    chooseSources({source});
    click("btnExe");
    ASSERT_EQ(ui.dones.size(), 1u);
    EXPECT_EQ(filesIn(dir.path()), plainFiles);
    // "et" is the table name a script gets when none is entered.
    EXPECT_NE(plainFiles.at("notes.sql").find("Create table et external file"), std::string::npos);
}

// Each case changes one thing from a window without saved choices, then looks for its trace in one
// output file. The files under absent show that a typed script appears only when the typed table
// is asked for.
TEST_F(MoreWindow, EachNewOptionReachesTheRun)
{
    struct TCase {
        const char* name;
        std::function<void()> set;
        const char* file;
        std::vector<std::string> holds;
        std::vector<const char*> absent;
    };
    // The source's header says 866, so DOS866 is what the typed table takes by itself, while
    // WIN1251 and UTF8 can only come from the option set. The memo data file must hold the memo's
    // bytes as they stand in the .dbt.
    const TCase cases[] = {
        {"typed table with its memos",
         [this] { control<QCheckBox>("chkTyped")->setChecked(true); },
         "notes.typed.sql",
         {"Create table et_data (", "NOTE blob sub_type text character set DOS866"},
         {}},
        {"memo data file beside the data file",
         [this] { control<QCheckBox>("chkTyped")->setChecked(true); },
         "notes.memo.dat",
         {"\x8F\xE0\xA8\xA2\xA5\xE2"},
         {}},
        {"table name",
         [this] { setText("edTableName", QStringLiteral("people")); },
         "notes.sql",
         {"Create table people external file"},
         {"notes.typed.sql"}},
        {"code page stated",
         [this] { control<QComboBox>("cbCodePage")->setCurrentIndex(2); },
         "notes.sql",
         {"NAME char(5) character set WIN1251"},
         {"notes.typed.sql"}},
        {"typed table's character set",
         [this] {
             control<QCheckBox>("chkTyped")->setChecked(true);
             control<QComboBox>("cbTypedCharset")->setCurrentIndex(1);
         },
         "notes.typed.sql",
         {"NOTE blob sub_type text character set UTF8"},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TTempDir folder;
        const std::string source = folder.file("notes.dbf");
        writeMemoTable(source);
        // Must come before the new window, which would otherwise start with the option chosen in
        // the case before.
        forgetTheChoices();
        test::TRecordingUi runUi;
        form = std::make_unique<TfrmMain>(runUi);
        showMore();
        runUi.openAnswers.push_back({source});
        form->bbDbfFileClick();
        c.set();
        form->btnExeClick();
        // The window is built on runUi, which ends with this pass of the loop, so it has to go
        // first.
        form.reset();
        EXPECT_EQ(runUi.dones.size(), 1u);
        const std::map<std::string, std::string> files = filesIn(folder.path());
        ASSERT_TRUE(files.count(c.file)) << c.file;
        for (const std::string& text : c.holds) EXPECT_NE(files.at(c.file).find(text), std::string::npos) << text;
        for (const char* name : c.absent) EXPECT_FALSE(files.count(name)) << name;
    }
}

// The two names differ only in case, and Firebird folds unquoted names to upper case, so "a" and
// "A" would be one table; the second becomes A_2. The output files keep their source's name and
// folder, so a.dat and A.dat need no suffix.
TEST_F(MoreWindow, SeveralChosenSourcesConvertAsOneBatchNamedAsTheConsoleNamesThem)
{
    std::filesystem::create_directories(dir.path() / "d1");
    std::filesystem::create_directories(dir.path() / "d2");
    const std::string first = dir.file("d1/a.dbf");
    const std::string second = dir.file("d2/A.dbf");
    test::writeFile(first, people.bytes());
    test::writeFile(second, people.bytes());
    showMore();
    chooseSources({first, second});
    ASSERT_EQ(ui.opened.size(), 1u);
    EXPECT_TRUE(ui.opened[0].several);
    click("btnExe");
    EXPECT_TRUE(ui.errors.empty());
    ASSERT_EQ(ui.dones.size(), 1u);
    EXPECT_EQ(ui.dones[0], "Прцесс завершен.\n\na.dbf: таблица a\nA.dbf: таблица A_2");
    // With no recoding chosen, the data file is the source's records alone, byte for byte, without
    // the header.
    EXPECT_EQ(test::readFile(dir.file("d1/a.dat")), people.records());
    EXPECT_EQ(test::readFile(dir.file("d2/A.dat")), people.records());
    // rfind with position 0 can match only at the start, so a result of 0 means that the script
    // begins with this text.
    EXPECT_EQ(test::readFile(dir.file("d1/a.sql")).rfind("Create table a external file '" + dir.file("d1/a.dat"), 0),
              0u);
    EXPECT_EQ(test::readFile(dir.file("d2/A.sql")).rfind("Create table A_2 external file '" + dir.file("d2/A.dat"), 0),
              0u);
}

// A dropped folder stands for the tables directly inside it: y.DBF counts despite its upper-case
// ending, while notes.txt and the table in "sub" are left out.
TEST_F(MoreWindow, DroppedFolderOrSeveralFilesMakeABatchOnlyWithThePageShown)
{
    const std::filesystem::path folder = dir.path() / "tables";
    std::filesystem::create_directories(folder / "sub");
    for (const char* name : {"x.dbf", "y.DBF", "sub/z.dbf"}) test::writeFile((folder / name).string(), people.bytes());
    test::writeFile((folder / "notes.txt").string(), "text");
    EXPECT_FALSE(drop({folder.string()})) << "with the page closed a folder is no source";
    showMore();
    ASSERT_TRUE(drop({folder.string()}));
    click("btnExe");
    ASSERT_EQ(ui.dones.size(), 1u);
    EXPECT_EQ(ui.dones[0], "Прцесс завершен.\n\nx.dbf: таблица x\ny.DBF: таблица y");
    EXPECT_TRUE(std::filesystem::exists(folder / "x.dat"));
    EXPECT_TRUE(std::filesystem::exists(folder / "y.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder / "sub" / "z.dat"));
    // The new drop replaces the folder's tables, so the count is 2. A table in "sub" is accepted
    // when it is named itself.
    ASSERT_TRUE(drop({(folder / "x.dbf").string(), (folder / "sub" / "z.dbf").string()}));
    EXPECT_EQ(control<TPathLabel>("lbDbfFile")->toolTip(),
              QString::fromStdString((folder / "x.dbf").string()) + "\nТаблиц: 2");
}

#ifdef DBF2EXT_LOAD
// The rows of `sql` (one column) in the database file at `path`, as Firebird's own isql prints them in UTF-8,
// trailing blanks cut: read by another process, with the engine as installed.
std::vector<std::string> rowsOf(const std::string& path, const std::string& sql)
{
    const test::TTempDir scratch;
    test::writeFile(scratch.file("q.sql"), "set heading off;\n" + sql + ";\n");
    // Error output goes into the same file as the rows, so a failed command shows its reason in
    // the message below.
    const std::string command = "env -u FIREBIRD isql-fb -q -ch UTF8 -i " + scratch.file("q.sql") + " " + path + " > "
        + scratch.file("out.txt") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::readFile(scratch.file("out.txt"));
    std::vector<std::string> rows;
    std::istringstream out(test::readFile(scratch.file("out.txt")));
    for (std::string line; std::getline(out, line);) {
        // For "ab  " the last character that is no blank is at 1, so the line is cut at 2. For a
        // line of blanks npos + 1 wraps to 0 and the whole line goes; the next line then drops it.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) rows.push_back(line);
    }
    return rows;
}

// The system flag 0 leaves the users' own tables. The fixed order of these queries lets the rows
// of two databases be compared as lists.
const std::string kTables = "select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 order by 1";
// Joining text with a null gives null in SQL, so without coalesce a missing age would hide the
// name as well.
const std::string kPeople = "select NAME || '|' || coalesce(AGE, 'null') from people order by 1";
// The memo is a blob and is cast to varchar so that it can be joined to the name as text.
const std::string kNotes = "select NAME || '|' || coalesce(cast(NOTE as varchar(100)), 'null') from notes order by 1";

// Starts each test with both sources written, the page shown and loading turned on. The database
// name and the choice of sources are left to the test.
class MoreWindowLoad : public MoreWindow {
protected:
    void SetUp() override
    {
        MoreWindow::SetUp();
        test::writeFile(dir.file("people.dbf"), people.bytes());
        writeMemoTable(dir.file("notes.dbf"));
        showMore();
        click("chkLoad");
    }
    // Starts the load and waits for its box; returns the box's text.
    std::string loadAndWait()
    {
        // The click returns while the load is still running, which the next two checks rely on:
        // cancelling is possible and a second start is not.
        click("btnExe");
        EXPECT_TRUE(control<QWidget>("btnCancel")->isEnabled()) << "the load runs while the window answers";
        EXPECT_FALSE(control<QWidget>("btnExe")->isEnabled());
        // Waiting here keeps the event loop going, so the window can take in progress and the
        // result. The limit is two minutes.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !ui.dones.empty() || !ui.errors.empty(); }, 120000));
        EXPECT_TRUE(control<QWidget>("btnExe")->isEnabled());
        // An error comes back with a prefix, so a test that expects success fails with the reason
        // in its message.
        return ui.dones.empty() ? "error: " + ui.errors.front() : ui.dones.front();
    }
};

// Loads the same two tables through the window and through the console program, and expects equal
// rows, tables and character set from both databases.
TEST_F(MoreWindowLoad, LoadsTheTablesAsTheConsoleLoadsThemAndSumsUpInRussian)
{
    const std::string windowDatabase = dir.file("window.fdb");
    setText("edDatabase", QString::fromStdString(windowDatabase));
    // Index 3 is WIN1251: the console run below is given that name, and the query for the column's
    // character set must return it.
    control<QComboBox>("cbTypedCharset")->setCurrentIndex(3);
    chooseSources({dir.file("people.dbf"), dir.file("notes.dbf")});
    const std::string box = loadAndWait();
    EXPECT_EQ(box.rfind("Прцесс завершен.\n\npeople.dbf: таблица people: прочитано строк 2, загружено 2, удалённых "
                        "пропущено 0, ",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("\nnotes.dbf: таблица notes: прочитано строк 2, загружено 2, удалённых пропущено 0, "),
              std::string::npos)
        << box;
    // The closing line adds up the tables: 2 + 2 rows read and 2 + 2 loaded.
    EXPECT_NE(box.find("\nЗагружено таблиц: 2 из 2: прочитано строк 4, загружено 4, удалённых пропущено 0, "),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("\nБаза данных: " + windowDatabase), std::string::npos) << box;

    const std::string consoleDatabase = dir.file("console.fdb");
    // The console program runs inside the folder, so the sources are given by name alone. It
    // writes to a database of its own, so the two results cannot mix.
    const std::string command = std::string("cd ") + dir.path().string()
        + " && env -u FIREBIRD " DBF2EXT_CLI_PATH " -q --typed-charset WIN1251 --load " + consoleDatabase
        + " people.dbf notes.dbf";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The names come back in upper case because Firebird folds names written without quotes.
    EXPECT_EQ(rowsOf(windowDatabase, kTables), (std::vector<std::string>{"NOTES", "PEOPLE"}));
    EXPECT_EQ(rowsOf(windowDatabase, kPeople), (std::vector<std::string>{"Иван|42", "Ян|7"}));
    EXPECT_EQ(rowsOf(windowDatabase, kNotes), (std::vector<std::string>{"Иван|Привет", "Ян|null"}));
    // A column's row does not name its character set: the query goes from the column to its domain
    // in rdb$fields and from there by id to the set's name.
    const std::string nameCharset =
        "select trim(c.rdb$character_set_name) from rdb$relation_fields r join rdb$fields f on f.rdb$field_name = "
        "r.rdb$field_source join rdb$character_sets c on c.rdb$character_set_id = f.rdb$character_set_id where "
        "r.rdb$relation_name = 'PEOPLE' and r.rdb$field_name = 'NAME'";
    EXPECT_EQ(rowsOf(windowDatabase, nameCharset), std::vector<std::string>{"WIN1251"});
    for (const std::string& sql : {kTables, kPeople, kNotes, nameCharset})
        EXPECT_EQ(rowsOf(windowDatabase, sql), rowsOf(consoleDatabase, sql)) << sql;
}

TEST_F(MoreWindowLoad, ADroppedFolderOfMixedTablesLoadsAsTheConsoleLoadsIt)
{
    const std::filesystem::path archive = dir.path() / "archive";
    std::filesystem::create_directories(archive);
    test::writeFile((archive / "people.dbf").string(), people.bytes());
    writeMemoTable((archive / "notes.dbf").string());
    // The true marks the second record as deleted. The third has a blank date and "?" as its
    // logical value, both of which must load as null.
    test::writeFile((archive / "dates.dbf").string(),
                    TDbfImage({{"BORN", 'D', 8}, {"OK", 'L', 1}})
                        .record({"19700102", "T"})
                        .record({"19991231", "F"}, true)
                        .record({"        ", "?"})
                        .languageDriver(0x26)
                        .bytes());
    const std::string windowDatabase = dir.file("window.fdb");
    setText("edDatabase", QString::fromStdString(windowDatabase));
    ASSERT_TRUE(drop({archive.string()}));
    const std::string box = loadAndWait();
    EXPECT_EQ(box.rfind("Прцесс завершен.\n\ndates.dbf: таблица dates: прочитано строк 3, загружено 2, удалённых "
                        "пропущено 1, ",
                        0),
              0u)
        << box;
    // dates gives 3 rows read and 2 loaded, the other two tables 2 and 2 each: 3 + 2 + 2 = 7 read,
    // 6 loaded and 1 skipped.
    EXPECT_NE(box.find("\nЗагружено таблиц: 3 из 3: прочитано строк 7, загружено 6, удалённых пропущено 1, "),
              std::string::npos)
        << box;

    const std::string consoleDatabase = dir.file("console.fdb");
    // The sources are named in alphabetical order, with dates first as in the window's text for
    // the dropped folder.
    const std::string command = "cd " + archive.string() + " && env -u FIREBIRD " DBF2EXT_CLI_PATH " -q --load "
        + consoleDatabase + " dates.dbf notes.dbf people.dbf";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string dates =
        "select coalesce(cast(BORN as varchar(12)), 'null') || '|' || coalesce(cast(OK as varchar(5)), 'null') "
        "from dates order by 1";
    EXPECT_EQ(rowsOf(windowDatabase, kTables), (std::vector<std::string>{"DATES", "NOTES", "PEOPLE"}));
    // The deleted record of 1999 must be missing, while the record without values stays as a row
    // of nulls.
    EXPECT_EQ(rowsOf(windowDatabase, dates), (std::vector<std::string>{"1970-01-02|TRUE", "null|null"}));
    for (const std::string& sql : {kTables, kPeople, kNotes, dates})
        EXPECT_EQ(rowsOf(windowDatabase, sql), rowsOf(consoleDatabase, sql)) << sql;
}

// The small table comes first and is complete before the cancel, so the test can tell that only
// the table in work is undone.
TEST_F(MoreWindowLoad, CancelDuringTheInsertRollsBackThatTableAndKeepsTheOnesBefore)
{
    // So many rows that the insert is still running when the first progress value arrives and the
    // cancel is clicked.
    constexpr int kRows = 300000;
    TDbfImage big({{"NAME", 'C', 20}, {"AGE", 'N', 3}});
    for (int i = 0; i < kRows; ++i) big.record({"name " + std::to_string(i), " 42"});
    test::writeFile(dir.file("big.dbf"), big.languageDriver(0x26).bytes());
    const std::string database = dir.file("cancel.fdb");
    setText("edDatabase", QString::fromStdString(database));
    chooseSources({dir.file("people.dbf"), dir.file("big.dbf")});

    std::vector<int> insertProgress;
    // Bounds the life of the connection: it is destroyed before insertProgress, so no later change
    // of the bar reaches a list that is gone.
    QObject watcher;
    QProgressBar* bar = control<QProgressBar>("myProgressBar");
    QObject::connect(bar, &QProgressBar::valueChanged, &watcher, [&](int value) {
        // Looked up at each change, because the bar also moves when no load exists or runs, and
        // such values must not count.
        auto* load = form->findChild<TWindowLoad*>();
        if (load == nullptr || !load->running()) return;
        if (bar->maximum() != 1000 || value == 0) return;  // the insert of the big table counts in per mille
        insertProgress.push_back(value);
        // Cancels once, at the first sign of the insert; later values are still recorded but do
        // not click again.
        if (insertProgress.size() == 1) click("btnCancel");
    });
    const std::string box = loadAndWait();
    EXPECT_FALSE(insertProgress.empty()) << "the bar moves during the insert";
    EXPECT_NE(box.find("big.dbf: таблица big не загружена: прервано, изменения таблицы отменены"), std::string::npos)
        << box;
    EXPECT_NE(box.find("Загружено таблиц: 1 из 2"), std::string::npos) << box;
    // Not only the rows of the big table are gone but the table itself, while people keeps both
    // its rows.
    EXPECT_EQ(rowsOf(database, kTables), (std::vector<std::string>{"PEOPLE"}));
    EXPECT_EQ(rowsOf(database, kPeople), (std::vector<std::string>{"Иван|42", "Ян|7"}));
}

// The address names a server on port 1, so the load fails; the choices must be kept even then. The
// first window is still open when the settings are read, so they were saved without its closing.
TEST_F(MoreWindowLoad, ChoicesAreKeptForTheNextSessionButNeverThePassword)
{
    setText("edDatabase", QStringLiteral("localhost/1:/nowhere/x.fdb"));
    setText("edUser", QStringLiteral("loader"));
    setText("edPassword", QStringLiteral("s3cret-word"));
    setText("edExternalDir", QString::fromStdString(dir.path().string()));
    control<QComboBox>("cbCodePage")->setCurrentIndex(2);
    chooseSources({dir.file("people.dbf")});
    const std::string box = loadAndWait();
    EXPECT_EQ(box.rfind("error: ", 0), 0u) << "no server listens on port 1: " << box;

    const QSettings settings(QStringLiteral("dbf2ext"), QStringLiteral("dbf2ext"));
    // Goes through all keys, not only those under "more", and looks for a part of the password, so
    // it is also found inside a longer value.
    for (const QString& key : settings.allKeys())
        EXPECT_FALSE(settings.value(key).toString().contains(QStringLiteral("s3cret"))) << key.toStdString();
    // A second window built from the saved settings plays the next session. Its empty password
    // field shows that the word was not carried over in any other way either.
    test::TRecordingUi laterUi;
    TfrmMain later(laterUi);
    EXPECT_TRUE(later.findChild<QCheckBox*>(QStringLiteral("chkLoad"))->isChecked());
    EXPECT_EQ(later.findChild<QLineEdit*>(QStringLiteral("edDatabase"))->text(),
              QStringLiteral("localhost/1:/nowhere/x.fdb"));
    EXPECT_EQ(later.findChild<QLineEdit*>(QStringLiteral("edUser"))->text(), QStringLiteral("loader"));
    EXPECT_EQ(later.findChild<QLineEdit*>(QStringLiteral("edPassword"))->text(), QString());
    EXPECT_EQ(later.findChild<QComboBox*>(QStringLiteral("cbCodePage"))->currentIndex(), 2);
}
#endif

}  // namespace
}  // namespace dbf2ext
