/*
 * Builds the converter's window and turns what is chosen in it into conversions or a database
 * load. Opening or dropping sources fills m_sources and the path labels; btnExeClick() then starts
 * a load through TWindowLoad, converts a batch over m_sources, or runs one conversion with the
 * paths read back from the labels. A conversion holds the GUI thread while a load leaves the
 * window alive, so m_running and loading() both make closeEvent() put a close off, and
 * m_closeRequested carries it out at the end. updateMoreEnabling() has to follow each change of
 * the sources, the load choice or the loading state.
 */
#include "frm_main.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>

#include <csignal>
#include <filesystem>

#include "completion_text.h"
#include "conversion.h"
#include "given_source.h"
#include "path_label.h"
#include "path_text.h"
#include "pictures.h"
#include "plan/batch_plan.h"
#include "plan/output_paths.h"
#include "recent_folder.h"
#include "source/code_page_guess.h"
#include "source_summary.h"
#include "spin_edit.h"
#ifdef DBF2EXT_LOAD
#include "window_load.h"
#endif

namespace dbf2ext {

namespace {

constexpr int kClientWidth = 399;
constexpr int kClientHeight = 148;
constexpr int kProgressHeight = 16;
// The page beyond the conversion's own controls, below them; the window grows by its height when shown.
constexpr int kMoreTop = 124;
constexpr int kMoreHeight = 222;
// 124 + 222 + 4 + 16 = 366: the page's top and height, a gap of 4 and the progress bar, which
// resizeEvent() keeps at the bottom.
constexpr int kMoreClientHeight = kMoreTop + kMoreHeight + 4 + kProgressHeight;
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);

// The given colour while enabled; the style's grey while disabled.
void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    widget->setPalette(palette);
}

void makeBold(QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

QPushButton* makePictureButton(QWidget* parent, const char* name, const QString& caption, const QString& picture,
                               QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(twoCellPicture(picture));
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(place);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, QPoint place)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    // With plain text set, Qt does not guess the format, so a text that looks like markup is shown
    // as it is written.
    label->setTextFormat(Qt::PlainText);
    label->move(place);
    label->adjustSize();
    return label;
}

TPathLabel* makePathLabel(QWidget* parent, const char* name, QPoint place)
{
    auto* label = new TPathLabel(QStringLiteral("?"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(place);
    return label;
}

// Drops clicks, keys and drops, as a modal box drops those meant for the windows it blocks.
class TInputDropper final : public QObject {
public:
    TInputDropper() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The filter sits on the application, so it sees an event before its receiver does, and
        // returning true ends it there. Qt's isInputEvent() covers mouse, key, wheel and touch
        // events but not drag and drop, which are therefore named one by one. A close event is
        // neither and goes through.
        return event->isInputEvent() || type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
    }
};

// Lets the window see what the window system asked of it while the run held the thread, before a box
// blocks the window: Qt drops a close request that reaches a window blocked by a modal box, and counts
// a close request as user input, so it cannot be let through alone. The clicks and keys queued with it
// are dropped, as the box would have dropped them.
void deliverPendingRequests()
{
    // The dropper has to exist before the events are processed and leaves with the scope. Called
    // during a conversion, this lets a waiting close request reach closeEvent() while m_running is
    // still true, so the close is remembered and happens after the box.
    const TInputDropper dropper;
    QCoreApplication::processEvents();
}

// The run's boxes, each shown once the requests made during the run have reached the window; the
// completion box also tells what the console program would print about the scripts.
class TRunBoxes final : public TMessageSink {
public:
    explicit TRunBoxes(TMessageSink& boxes) : m_boxes(boxes) {}

    void error(const std::string& text) override
    {
        deliverPendingRequests();
        m_boxes.error(text);
    }
    void done(const std::string& text) override
    {
        deliverPendingRequests();
        m_boxes.done(completionText(text, m_notes));
    }
    // Notes are only gathered here and shown by done(), so they have to come before it; an error
    // box shows none of them.
    void note(const TRunNote& note) override { m_notes.push_back(note); }

private:
    TMessageSink& m_boxes;
    TRunNotes m_notes;
};

// A batch's run keeps its refusal for the one box at the end of the batch.
class TBatchBoxes final : public TMessageSink {
public:
    void error(const std::string& text) override { refusal = text; }
    void done(const std::string&) override {}

    // Empty after the run means that the job was not refused; a later error replaces an earlier
    // one.
    std::optional<std::string> refusal;
};

// Ignores SIGXFSZ while alive, as the console program does for its whole life: a write past a file-size
// limit then fails with EFBIG, which the run reports in a box after removing its temporary files,
// instead of ending the program and leaving them behind.
class TFileSizeSignalIgnored {
public:
    // The handler belongs to the whole process, so the old one is kept for the destructor. A copy
    // of the guard would put it back twice, hence no copying.
    TFileSizeSignalIgnored() : m_previous(std::signal(SIGXFSZ, SIG_IGN)) {}
    TFileSizeSignalIgnored(const TFileSizeSignalIgnored&) = delete;
    TFileSizeSignalIgnored& operator=(const TFileSizeSignalIgnored&) = delete;
    ~TFileSizeSignalIgnored()
    {
        // SIG_ERR means that the call in the constructor changed nothing, and it is not a handler
        // that could be set again.
        if (m_previous != SIG_ERR) std::signal(SIGXFSZ, m_previous);
    }

private:
    void (*m_previous)(int);
};

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

}  // namespace

TfrmMain::TfrmMain(TUiServices& ui, QWidget* parent) : QWidget(parent), m_ui(ui)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Преобразование  *.dbf в IB External Table"));
    // CustomizeWindowHint switches off the default title bar parts, so just the ones named here
    // are asked for; a maximize button is not among them.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The button-face colour as the window's own: a background role of Button would be inherited
    // by the labels and make their text the button-text colour.
    QPalette face = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        face.setColor(group, QPalette::Window, face.color(group, QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setFont(windowFont());
    // The order matters: createMoreControls() goes on from btnExe in the tab order and ends in
    // updateMoreEnabling(), which touches controls made by createControls(). The progress bar has
    // to exist before m_progress is built on it, and resizeEvent() moves it too.
    createControls();
    createMoreControls();
    resize(kClientWidth, kClientHeight);
    move(99, 107);
    m_progress = std::make_unique<TProgressBarSink>(*myProgressBar);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::createControls()
{
    rdgDecode = new QGroupBox(QStringLiteral("Перекодировка"), this);
    rdgDecode->setObjectName(QStringLiteral("rdgDecode"));
    rdgDecode->setGeometry(8, 5, 99, 89);
    m_decodeItems = new QButtonGroup(rdgDecode);
    const QString items[] = {QStringLiteral("None"), QStringLiteral("Ansi -> Oem"), QStringLiteral("Oem -> Ansi")};
    // The button ids 0 to 2 are cast to TRecodeMode by jobOf() and startLoad(), so the items have
    // to stand in the order of the enum's values.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(items[i], rdgDecode);
        item->setGeometry(8, 18 + 22 * i, 87, 20);
        m_decodeItems->addButton(item, i);
    }
    m_decodeItems->button(static_cast<int>(TRecodeMode::none))->setChecked(true);

    OpenDlg.filter = "dbf files|*.dbf|all files (*.*)|*.*";
    OpenDlg.initialDir = lastSourceFolder();
    setAcceptDrops(true);

    bbDbfFile = makePictureButton(this, "bbDbfFile", QStringLiteral("dbf file"), QStringLiteral(":/icons/folder.png"),
                                  {114, 10, 84, 25});
    bbIbfile = makePictureButton(this, "bbIbfile", QStringLiteral("ib ext. file "),
                                 QStringLiteral(":/icons/floppy.png"), {114, 38, 84, 25});
    bbscrippt = makePictureButton(this, "bbscrippt", QStringLiteral("sql script"), QStringLiteral(":/icons/floppy.png"),
                                  {114, 66, 84, 25});
    lbDbfFile = makePathLabel(this, "lbDbfFile", {207, 16});
    lbIbfile = makePathLabel(this, "lbIbfile", {207, 44});
    lbsqlscript = makePathLabel(this, "lbsqlscript", {207, 73});
    for (QWidget* blue : std::initializer_list<QWidget*>{bbDbfFile, lbDbfFile}) {
        makeBold(blue);
        // A button draws its caption in ButtonText and a label in WindowText, so the role to
        // colour depends on the kind of control.
        setTextColour(blue, blue == bbDbfFile ? QPalette::ButtonText : QPalette::WindowText, kBlue);
    }
    for (QWidget* green : std::initializer_list<QWidget*>{bbIbfile, bbscrippt, lbIbfile, lbsqlscript}) {
        makeBold(green);
        const bool button = green == bbIbfile || green == bbscrippt;
        setTextColour(green, button ? QPalette::ButtonText : QPalette::WindowText, kGreen);
    }

    speKolRec = new TSpinEdit(kMinRecordsPerBlock, kMaxRecordsPerBlock, 100, this);
    speKolRec->setObjectName(QStringLiteral("speKolRec"));
    speKolRec->setGeometry(132, 96, 65, 22);
    speKolRec->setValue(kDefaultRecordsPerBlock);

    Label1 = makeLabel(this, "Label1", QStringLiteral("Кол. записей в блоке"), {9, 101});

    myProgressBar = new QProgressBar(this);
    myProgressBar->setObjectName(QStringLiteral("myProgressBar"));
    myProgressBar->setRange(0, 100);
    myProgressBar->setValue(0);
    myProgressBar->setTextVisible(false);
    myProgressBar->setFocusPolicy(Qt::NoFocus);
    myProgressBar->setGeometry(0, kClientHeight - kProgressHeight, kClientWidth, kProgressHeight);

    btnExe = makePictureButton(this, "btnExe", QStringLiteral("Выполнить"), QStringLiteral(":/icons/run.png"),
                               {232, 96, 89, 25});

    // There is nothing to write or run until openSource() has a source and turns these on.
    for (QWidget* later : std::initializer_list<QWidget*>{bbIbfile, bbscrippt, lbIbfile, lbsqlscript, btnExe})
        later->setEnabled(false);

    QWidget* tabOrder[] = {m_decodeItems->button(0),
                           m_decodeItems->button(1),
                           m_decodeItems->button(2),
                           bbDbfFile,
                           bbIbfile,
                           bbscrippt,
                           speKolRec,
                           btnExe};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(bbDbfFile, &QPushButton::clicked, this, &TfrmMain::bbDbfFileClick);
    connect(bbIbfile, &QPushButton::clicked, this, &TfrmMain::bbIbfileClick);
    connect(bbscrippt, &QPushButton::clicked, this, &TfrmMain::bbscripptClick);
    connect(btnExe, &QPushButton::clicked, this, &TfrmMain::btnExeClick);
}

void TfrmMain::bbDbfFileClick()
{
    // Several sources make a batch, which the migration page holds.
    OpenDlg.several = !grpMore->isHidden();
    const std::optional<std::string> path = m_ui.openFile(OpenDlg);
    if (!path) return;
    // The dialog's answer is one path, and the full list lies in chosen, which counts only when
    // several files were asked for.
    if (OpenDlg.several && OpenDlg.chosen.size() > 1)
        openSources(OpenDlg.chosen);
    else
        openSource(*path);
}

void TfrmMain::createMoreControls()
{
    btnMore = new QPushButton(QStringLiteral("Ещё »"), this);
    btnMore->setObjectName(QStringLiteral("btnMore"));
    btnMore->setAutoDefault(false);
    btnMore->setGeometry(328, 96, 63, 25);
    btnMore->setToolTip(QStringLiteral("Типизированная таблица, мемо, кодовая страница, несколько таблиц и "
                                       "загрузка в базу Firebird"));
    setTabOrder(btnExe, btnMore);

    grpMore = new QGroupBox(QStringLiteral("Миграция"), this);
    grpMore->setObjectName(QStringLiteral("grpMore"));
    grpMore->setGeometry(8, kMoreTop, kClientWidth - 16, kMoreHeight);
    grpMore->hide();

    const auto label = [this](const char* name, const QString& caption, int y) {
        return makeLabel(grpMore, name, caption, {8, y + 3});
    };
    const auto edit = [this](const char* name, QRect place) {
        auto* line = new QLineEdit(grpMore);
        line->setObjectName(QString::fromLatin1(name));
        line->setGeometry(place);
        return line;
    };
    constexpr int kField = 150;
    // 399 - 16 - 8 = 375, the right edge for the page's controls. The database edit is 375 - 150 -
    // 30 = 195 wide and ends at 345, which leaves 4 before the "..." button at 349.
    constexpr int kRight = kClientWidth - 16 - 8;

    chkTyped = new QCheckBox(QStringLiteral("Типизированная таблица с мемо (скрипт и файл мемо рядом)"), grpMore);
    chkTyped->setObjectName(QStringLiteral("chkTyped"));
    chkTyped->setGeometry(8, 18, kRight - 8, 20);

    label("lbTableName", QStringLiteral("Имя таблицы:"), 42);
    edTableName = edit("edTableName", {kField, 42, 110, 21});
    edTableName->setPlaceholderText(QString::fromLatin1(kDefaultTableName));

    label("lbCodePageCaption", QStringLiteral("Кодовая страница:"), 67);
    cbCodePage = new QComboBox(grpMore);
    cbCodePage->setObjectName(QStringLiteral("cbCodePage"));
    cbCodePage->addItems({QStringLiteral("авто"), QStringLiteral("866"), QStringLiteral("1251")});
    cbCodePage->setGeometry(kField, 67, 110, 21);
    lbCodePage = makeLabel(grpMore, "lbCodePage", QStringLiteral("?"), {kField + 116, 70});

    label("lbTypedCharset", QStringLiteral("Кодировка таблицы:"), 92);
    cbTypedCharset = new QComboBox(grpMore);
    cbTypedCharset->setObjectName(QStringLiteral("cbTypedCharset"));
    cbTypedCharset->addItems(
        {QStringLiteral("по умолчанию"), QStringLiteral("UTF8"), QStringLiteral("DOS866"), QStringLiteral("WIN1251")});
    cbTypedCharset->setGeometry(kField, 92, 110, 21);

    chkLoad = new QCheckBox(QStringLiteral("Загрузить в базу:"), grpMore);
    chkLoad->setObjectName(QStringLiteral("chkLoad"));
    chkLoad->setGeometry(8, 118, kField - 12, 20);
    edDatabase = edit("edDatabase", {kField, 117, kRight - kField - 30, 21});
    edDatabase->setPlaceholderText(QStringLiteral("файл .fdb или сервер:путь"));
    bbDatabase = new QPushButton(QStringLiteral("..."), grpMore);
    bbDatabase->setObjectName(QStringLiteral("bbDatabase"));
    bbDatabase->setAutoDefault(false);
    bbDatabase->setGeometry(kRight - 26, 116, 26, 23);

    label("lbUser", QStringLiteral("Пользователь:"), 142);
    edUser = edit("edUser", {kField, 142, 80, 21});
    makeLabel(grpMore, "lbPassword", QStringLiteral("Пароль:"), {kField + 86, 145});
    edPassword = edit("edPassword", {kField + 130, 142, kRight - kField - 130, 21});
    edPassword->setEchoMode(QLineEdit::Password);

    label("lbExternalDir", QStringLiteral("Папка внешних файлов:"), 167);
    edExternalDir = edit("edExternalDir", {kField, 167, kRight - kField, 21});
    edExternalDir->setPlaceholderText(QStringLiteral("для сервера: папка из ExternalFileAccess"));

    btnCancel = new QPushButton(QStringLiteral("Отмена"), grpMore);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    btnCancel->setGeometry(kRight - 89, 192, 89, 25);

    QWidget* order[] = {btnMore,    chkTyped,   edTableName, cbCodePage, cbTypedCharset, chkLoad,
                        edDatabase, bbDatabase, edUser,      edPassword, edExternalDir,  btnCancel};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    DatabaseDlg.filter = "Firebird databases|*.fdb|all files (*.*)|*.*";
    DatabaseDlg.defaultExt = "fdb";

    // The kept choices are set before the signals are connected, so no slot runs on a half-filled
    // page; the one call of updateMoreEnabling() at the end brings the controls in line. The
    // indexes are clamped because a kept number may not fit the list: 7 for the code page becomes
    // 2, the last item.
    const TKeptChoices kept = keptChoices();
    chkTyped->setChecked(kept.typed);
    edTableName->setText(kept.tableName);
    cbCodePage->setCurrentIndex(std::clamp(kept.codePage, 0, cbCodePage->count() - 1));
    cbTypedCharset->setCurrentIndex(std::clamp(kept.typedCharset, 0, cbTypedCharset->count() - 1));
    chkLoad->setChecked(kept.load);
    edDatabase->setText(kept.database);
    edUser->setText(kept.user);
    edExternalDir->setText(kept.externalFolder);
#ifndef DBF2EXT_LOAD
    // updateMoreEnabling() keeps the box disabled in this build, so a kept tick could not be taken
    // off by hand.
    chkLoad->setChecked(false);
    chkLoad->setToolTip(QStringLiteral("Программа собрана без загрузки в Firebird"));
#endif

    connect(btnMore, &QPushButton::clicked, this, &TfrmMain::btnMoreClick);
    connect(bbDatabase, &QPushButton::clicked, this, &TfrmMain::bbDatabaseClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
    for (QCheckBox* box : {chkTyped, chkLoad}) connect(box, &QCheckBox::toggled, this, &TfrmMain::updateMoreEnabling);
    connect(edDatabase, &QLineEdit::textChanged, this, &TfrmMain::updateMoreEnabling);
    connect(cbCodePage, &QComboBox::currentIndexChanged, this, &TfrmMain::showCodePageOrigin);
    updateMoreEnabling();
}

void TfrmMain::btnMoreClick()
{
    // isHidden() asks for the page's own state, while isVisible() would also be false whenever the
    // window itself is not shown. Hiding the page gives up a batch but not the other choices: the
    // typed table, the code page and the load still count, as they are read from the controls
    // whether shown or not.
    const bool show = grpMore->isHidden();
    grpMore->setVisible(show);
    btnMore->setText(show ? QStringLiteral("Ещё «") : QStringLiteral("Ещё »"));
    resize(width(), show ? kMoreClientHeight : kClientHeight);
    // A batch needs the page: hiding it leaves the first source alone.
    if (!show && m_sources.size() > 1) openSource(m_sources.front());
    updateMoreEnabling();
}

// Works all the states out anew, so it can be called after any change and in any order. A load
// reads neither the typed box, the table name nor the output paths, so these go off with it; a
// batch derives its paths and names from the sources, so the name and the output controls go off
// there too. While a load runs, Cancel is the one control of this list left on.
void TfrmMain::updateMoreEnabling()
{
    const bool source = !m_sources.empty();
    const bool batch = m_sources.size() > 1;
    const bool busy = loading();
#ifdef DBF2EXT_LOAD
    const bool load = chkLoad->isChecked();
    chkLoad->setEnabled(!busy);
#else
    const bool load = false;
    chkLoad->setEnabled(false);
#endif
    chkTyped->setEnabled(!busy && !load);
    edTableName->setEnabled(!busy && !load && !batch);
    cbCodePage->setEnabled(!busy);
    // The character set is used by a typed table, which is made either by the typed script or by a
    // load.
    cbTypedCharset->setEnabled(!busy && (load || chkTyped->isChecked()));
    edDatabase->setEnabled(!busy && load);
    bbDatabase->setEnabled(!busy && load);
    const bool server = load && serverChosen();
    for (QLineEdit* line : {edUser, edPassword, edExternalDir}) line->setEnabled(!busy && server);
    btnCancel->setEnabled(busy);
    for (QWidget* control : std::initializer_list<QWidget*>{bbIbfile, bbscrippt, lbIbfile, lbsqlscript})
        control->setEnabled(!busy && source && !batch && !load);
    for (QWidget* control : std::initializer_list<QWidget*>{bbDbfFile, rdgDecode, speKolRec, btnMore})
        control->setEnabled(!busy);
    // Run needs a source and, for a load, a database as well; that is why edDatabase calls this
    // method on each change of its text.
    btnExe->setEnabled(!busy && source && (!load || !edDatabase->text().isEmpty()));
}

bool TfrmMain::serverChosen() const
{
#ifdef DBF2EXT_LOAD
    const std::string database = edDatabase->text().toStdString();
    return !database.empty() && databaseAddressOf(database).server;
#else
    return false;
#endif
}

// Shows the code page of the first source and where it comes from; for a batch the other sources
// are not looked at. The file is opened and read anew on each call, that is, whenever a source is
// opened or the code page choice changes. No source, a refused layout and a failed read all give
// "?".
void TfrmMain::showCodePageOrigin()
{
    if (m_sources.empty()) {
        lbCodePage->setText(QStringLiteral("?"));
        lbCodePage->adjustSize();
        return;
    }
    // Unset for the automatic choice, and then the header or the text decides.
    const std::optional<TCodePage> stated = scriptOptions().codePage;
    QString text;
    try {
        TBinaryFile source = TBinaryFile::openRead(m_sources.front());
        const TSourceLayout layout = readSourceLayout(source);
        if (layout.refusal != nullptr) {
            text = QStringLiteral("?");
        } else {
            const TSourceCodePage found = sourceCodePageOf(m_sources.front(), source, layout, stated, std::nullopt);
            // The size is passed along with the data, so no closing NUL is needed. Without a code
            // page the number stays empty.
            const QString number = found.codePage
                ? QString::fromLatin1(codePageNumber(*found.codePage).data(),
                                      qsizetype(codePageNumber(*found.codePage).size()))
                : QString();
            switch (found.origin) {
            case TCodePageOrigin::stated: text = number + QStringLiteral(": задана"); break;
            case TCodePageOrigin::header: text = number + QStringLiteral(": из заголовка"); break;
            case TCodePageOrigin::guessed: text = number + QStringLiteral(": угадана по тексту"); break;
            case TCodePageOrigin::unknown: text = QStringLiteral("неизвестна"); break;
            }
        }
    } catch (const std::exception&) {
        // A source that cannot be read is no reason to stop here, and an exception must not leave
        // a slot, since Qt does not carry it through signal delivery.
        text = QStringLiteral("?");
    }
    lbCodePage->setText(text);
    lbCodePage->adjustSize();
}

// A name that is blank after trimming leaves the default of TScriptOptions. The indexes follow the
// order of the items added to cbCodePage; index 0 leaves the code page unset, so changing the list
// means changing these tests.
TScriptOptions TfrmMain::scriptOptions() const
{
    TScriptOptions script;
    if (!edTableName->text().trimmed().isEmpty()) script.tableName = edTableName->text().trimmed().toStdString();
    if (cbCodePage->currentIndex() == 1) script.codePage = TCodePage::dos866;
    if (cbCodePage->currentIndex() == 2) script.codePage = TCodePage::win1251;
    return script;
}

TConversionJob TfrmMain::jobOf(const std::string& source, const std::string& dataPath,
                               const std::string& scriptPath) const
{
    // checkedId() is a valid mode because one radio button is checked from the start and the group
    // is exclusive, so a click can only move the mark.
    TConversionJob job{.sourcePath = source,
                       .dataPath = dataPath,
                       .scriptPath = scriptPath,
                       .mode = static_cast<TRecodeMode>(m_decodeItems->checkedId()),
                       .recordsPerBlock = speKolRec->value()};
    if (!chkTyped->isChecked()) return job;
    job.typedScriptPath = typedScriptPathBeside(scriptPath);
    // Index 0 keeps the default. For the others the visible text itself is passed on as the
    // character set, so the captions in the list have to stay names Firebird knows.
    if (cbTypedCharset->currentIndex() > 0)
        job.typedScript.textCharacterSet = cbTypedCharset->currentText().toStdString();
    // As the console's --typed: the memo data file goes beside the data file, where the script points.
    if (mayDeriveBeside(dataPath)) job.memoDataPath = memoDataPathBeside(dataPath);
    return job;
}

void TfrmMain::keepTheChoices() const
{
    // The password is not among the kept choices and starts empty in each new window.
    keepChoices({.typed = chkTyped->isChecked(),
                 .tableName = edTableName->text(),
                 .codePage = cbCodePage->currentIndex(),
                 .typedCharset = cbTypedCharset->currentIndex(),
                 .load = chkLoad->isChecked(),
                 .database = edDatabase->text(),
                 .user = edUser->text(),
                 .externalFolder = edExternalDir->text()});
}

void TfrmMain::bbDatabaseClick()
{
    DatabaseDlg.fileName = edDatabase->text().toStdString();
    const std::optional<std::string> path = m_ui.saveFile(DatabaseDlg);
    // A changed text also runs updateMoreEnabling() through textChanged, which decides whether the
    // server fields and Run are on.
    if (path) edDatabase->setText(QString::fromStdString(*path));
}

void TfrmMain::openSources(const std::vector<std::string>& paths)
{
    if (paths.empty()) return;
    // Opens the first source as if it were alone, which sets the dialog's file, the remembered
    // folder and the code page label. The list and the captions have to be replaced after it,
    // since openSource() cuts m_sources down to one path. The two output labels then hold words
    // and not paths; convertBatch() derives the real ones and does not read the labels.
    openSource(paths.front());
    if (paths.size() < 2) return;
    m_sources = paths;
    lbDbfFile->setPath(pathToText(paths.front()), QStringLiteral("Таблиц: %1").arg(paths.size()));
    lbIbfile->setPath(QStringLiteral("(рядом с каждой таблицей)"));
    lbsqlscript->setPath(QStringLiteral("(рядом с каждой таблицей)"));
    updateMoreEnabling();
}

void TfrmMain::convertBatch()
{
    // The console's batch: each path looked at once, the whole batch checked before anything is written,
    // each table named after its source.
    std::vector<TConversionJob> jobs;
    for (const std::string& source : m_sources) {
        const TOutputPaths derived = deriveOutputPaths(source);
        jobs.push_back(jobOf(source, derived.dataPath, derived.scriptPath));
    }
    // jobs, facts, refusals and names run side by side, one entry per source in the order of
    // m_sources. The refusals are worked out from all jobs together, and each run is given the
    // facts already gathered.
    std::vector<TJobFacts> facts;
    for (const TConversionJob& job : jobs) facts.push_back(lookAtJob(job));
    const std::vector<std::optional<std::string>> refusals = batchRefusals(jobs, facts);
    const std::vector<std::string> names = batchTableNames(m_sources);
    std::string failures;
    std::string tables;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string name = std::filesystem::path(jobs[i].sourcePath).filename().string();
        // A refused job is reported and passed over; the rest of the batch still runs.
        if (refusals[i]) {
            failures += name + ": " + *refusals[i] + "\n";
            continue;
        }
        TScriptOptions script = scriptOptions();
        // In a batch the table name from the edit is replaced, so the tables do not all get one
        // name.
        script.tableName = names[i];
        // Made anew for each job, so that one job's refusal is not taken for the next one's.
        TBatchBoxes boxes;
        try {
            const TFileSizeSignalIgnored fileSizeLimitFailsTheWrite;
            runConversion(jobs[i], facts[i], *m_progress, boxes, script);
        } catch (const std::exception& failure) {
            // An exception ends just this job: it becomes its refusal, and the loop goes on.
            boxes.refusal = failure.what();
        }
        if (boxes.refusal)
            failures += name + ": " + *boxes.refusal + "\n";
        else
            tables += name + ": таблица " + names[i] + "\n";
    }
    deliverPendingRequests();
    if (!failures.empty()) m_ui.error(failures.substr(0, failures.size() - 1));
    // Comes after the failures box as well, and names just the tables whose runs were not refused;
    // the last line end is cut from both lists.
    m_ui.done("Прцесс завершен.\n\n" + tables.substr(0, tables.empty() ? 0 : tables.size() - 1));
}

bool TfrmMain::loading() const
{
#ifdef DBF2EXT_LOAD
    return m_load != nullptr && m_load->running();
#else
    return false;
#endif
}

void TfrmMain::startLoad()
{
#ifdef DBF2EXT_LOAD
    TLoadRequest request;
    request.database = edDatabase->text().toStdString();
    request.sources = m_sources;
    request.conversion.mode = static_cast<TRecodeMode>(m_decodeItems->checkedId());
    request.conversion.recordsPerBlock = speKolRec->value();
    // The typed tables are named after their sources, as the console's --load names them.
    request.conversion.script.codePage = scriptOptions().codePage;
    if (cbTypedCharset->currentIndex() > 0)
        request.conversion.textCharacterSet = cbTypedCharset->currentText().toStdString();
    // For a database that is not on a server the three fields are disabled but may still hold
    // text, such as the kept user name, so they are left out of the request.
    if (serverChosen()) {
        request.attach.user = edUser->text().toStdString();
        request.attach.password = edPassword->text().toStdString();
        request.externalFolder = edExternalDir->text().toStdString();
    }
    // The load object is made at the first load and used again after that. The signals are
    // connected only here: connecting them per load would run loadFinished() several times for one
    // result.
    if (m_load == nullptr) {
        m_load = new TWindowLoad(this);
        connect(m_load, &TWindowLoad::progressed, this, [this](qint64 value, qint64 maximum) {
            // The bar's range is an int: large counts are shown in per mille.
            if (maximum > 1000) {
                // 2,500,000 of 10,000,000 becomes 250 of 1000. The multiplication comes first, as
                // dividing first would give 0 until the very end.
                value = value * 1000 / maximum;
                maximum = 1000;
            }
            // Qt shows a range of 0 to 0 as a busy bar without a value, so the maximum is at least
            // 1.
            myProgressBar->setRange(0, static_cast<int>(std::max<qint64>(maximum, 1)));
            myProgressBar->setValue(static_cast<int>(value));
        });
        connect(m_load, &TWindowLoad::finished, this, &TfrmMain::loadFinished);
    }
    m_load->start(std::move(request));
    // Follows start() because it asks loading(): with the load under way it turns the controls off
    // and Cancel on.
    updateMoreEnabling();
#endif
}

void TfrmMain::loadFinished(const QString& summary, bool failed)
{
    myProgressBar->setValue(0);
    // The controls come back before the box is shown, so the window is ready for use once the box
    // is closed.
    updateMoreEnabling();
    if (failed)
        m_ui.error(summary.toStdString());
    else
        m_ui.done("Прцесс завершен.\n\n" + summary.toStdString());
    // A close asked for during the load was put off by closeEvent() and is done now, after the
    // user has seen the result. The exchange clears the request, so it is carried out once.
    if (std::exchange(m_closeRequested, false)) close();
}

void TfrmMain::btnCancelClick()
{
#ifdef DBF2EXT_LOAD
    // This only asks the load to stop; the end is still reported through loadFinished(), which
    // brings the controls back.
    if (m_load != nullptr) m_load->cancel();
#endif
}

void TfrmMain::openSource(const std::string& path)
{
    OpenDlg.fileName = path;
    rememberSourceFolder(path);
    // A first, rough state: updateMoreEnabling() at the end takes back what does not fit, for
    // example the output controls when a load is chosen.
    for (QWidget* control : std::initializer_list<QWidget*>{btnExe, bbIbfile, bbscrippt, lbIbfile, lbsqlscript})
        control->setEnabled(true);
    setCaption(lbDbfFile, path, sourceSummary(path));
    // Both outputs are derived anew for each source, so paths chosen by hand for the previous one
    // do not carry over.
    const TOutputPaths derived = deriveOutputPaths(path);
    setCaption(lbIbfile, derived.dataPath);
    setCaption(lbsqlscript, derived.scriptPath);
    // path may refer to the first element of m_sources itself, as when btnMoreClick() drops a
    // batch. The braces copy it before the vector is assigned, and path must not be used after
    // this line.
    m_sources = {path};
    showCodePageOrigin();
    updateMoreEnabling();
}

void TfrmMain::bbIbfileClick()
{
    chooseOutputPath("dat files|*.dat|all files (*.*)|*.*", "dat", lbIbfile, m_dataFilterIndex);
}

void TfrmMain::bbscripptClick()
{
    chooseOutputPath("sql files|*.sql|all files (*.*)|*.*", "sql", lbsqlscript, m_scriptFilterIndex);
}

void TfrmMain::chooseOutputPath(const std::string& filter, const std::string& defaultExt, TPathLabel* label,
                                int& filterIndex)
{
    // One dialog serves both outputs, so everything that differs between them is set before each
    // use. The chosen filter is kept per output through filterIndex, and a cancelled dialog
    // changes neither it nor the label.
    SaveDlg.filter = filter;
    SaveDlg.defaultExt = defaultExt;
    // Opened on the other output's path, a confirmation would make both outputs one file.
    SaveDlg.fileName = pathOf(label);
    SaveDlg.filterIndex = filterIndex;
    const std::optional<std::string> path = m_ui.saveFile(SaveDlg);
    if (!path) return;
    filterIndex = SaveDlg.filterIndex;
    setCaption(label, *path);
}

void TfrmMain::btnExeClick()
{
    // The edit clamps its text when it loses the focus; a click delivered without a press, by a
    // program, must move the focus too so that the run still gets a value inside the range.
    if (speKolRec->hasFocus()) btnExe->setFocus(Qt::OtherFocusReason);
    if (loading()) return;
    // Kept before the run, so the choices stay even when the run fails.
    keepTheChoices();
    // The box must be enabled as well as checked: in a build without loading it is always
    // disabled, and the click then converts.
    if (chkLoad->isChecked() && chkLoad->isEnabled()) {
        startLoad();
        return;
    }
    // Set before anything can process events: the boxes of the run let waiting requests in, and
    // closeEvent() has to find the run still marked as going on.
    m_running = true;
    if (m_sources.size() > 1) {
        try {
            convertBatch();
        } catch (const std::exception& failure) {
            deliverPendingRequests();
            m_ui.showException(failure.what());
        }
        m_running = false;
        if (std::exchange(m_closeRequested, false)) close();
        return;
    }
    // The labels are where the paths are kept, including outputs the user chose through the save
    // dialogs.
    const TConversionJob job = jobOf(pathOf(lbDbfFile), pathOf(lbIbfile), pathOf(lbsqlscript));
    TRunBoxes boxes(m_ui);
    try {
        // The guard lives inside the try block, so after a failure the old signal handling is back
        // before the exception's box is shown.
        const TFileSizeSignalIgnored fileSizeLimitFailsTheWrite;
        runConversion(job, *m_progress, boxes, scriptOptions());
    } catch (const std::exception& failure) {
        deliverPendingRequests();
        m_ui.showException(failure.what());
    }
    // Cleared before close(), or closeEvent() would put the close off once more with no run left
    // to carry it out.
    m_running = false;
    if (std::exchange(m_closeRequested, false)) close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (loading()) {
        // The load ends soon after a Cancel; the window closes then, its table rolled back.
        m_closeRequested = true;
        // The window has to outlive the load, so the close is refused for now; loadFinished()
        // repeats it.
        btnCancelClick();
        event->ignore();
        return;
    }
    if (m_running) {
        // A conversion is not cut short: it runs to its end, and btnExeClick() closes the window
        // after the last box.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // An event that is not accepted brings no drop. A single source is taken in either state of
    // the page, several only while the page is shown.
    if (loading()) return;
    if (droppedSource(*event->mimeData()) || (!grpMore->isHidden() && !droppedSources(*event->mimeData()).empty()))
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    if (loading()) return;
    // Several files or a folder make a batch, which the migration page holds.
    if (!grpMore->isHidden()) {
        const std::vector<std::string> paths = droppedSources(*event->mimeData());
        // One path found where droppedSource() finds none, as a folder may give, also goes this
        // way; openSources() then opens it as a single source. A plain single file falls through
        // to the lines below.
        if (paths.size() > 1 || (paths.size() == 1 && !droppedSource(*event->mimeData()))) {
            event->acceptProposedAction();
            openSources(paths);
            return;
        }
    }
    const std::optional<std::string> path = droppedSource(*event->mimeData());
    if (!path) return;
    event->acceptProposedAction();
    openSource(*path);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without layouts the bar has to be moved by hand: with the page open it goes from 148 - 16 =
    // 132 to 366 - 16 = 350.
    myProgressBar->setGeometry(0, height() - kProgressHeight, width(), kProgressHeight);
}

void TfrmMain::setCaption(TPathLabel* label, const std::string& path, const QString& details)
{
    label->setPath(pathToText(path), details);
}

std::string TfrmMain::pathOf(const QLabel* label) const
{
    // The reverse of setCaption(): the run takes its paths from here, so a label's text() has to
    // remain the whole path, without the details and without any shortening made for display.
    return textToPath(label->text());
}

}  // namespace dbf2ext
