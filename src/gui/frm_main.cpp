#include "frm_main.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>

#include <csignal>

#include "completion_text.h"
#include "conversion.h"
#include "given_source.h"
#include "path_label.h"
#include "path_text.h"
#include "pictures.h"
#include "plan/output_paths.h"
#include "recent_folder.h"
#include "source_summary.h"
#include "spin_edit.h"

namespace dbf2ext {

namespace {

constexpr int kClientWidth = 399;
constexpr int kClientHeight = 148;
constexpr int kProgressHeight = 16;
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
        return event->isInputEvent() || type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
    }
};

// Lets the window see what the window system asked of it while the run held the thread, before a box
// blocks the window: Qt drops a close request that reaches a window blocked by a modal box, and counts
// a close request as user input, so it cannot be let through alone. The clicks and keys queued with it
// are dropped, as the box would have dropped them.
void deliverPendingRequests()
{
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
    void note(const TRunNote& note) override { m_notes.push_back(note); }

private:
    TMessageSink& m_boxes;
    TRunNotes m_notes;
};

// Ignores SIGXFSZ while alive, as the console program does for its whole life: a write past a file-size
// limit then fails with EFBIG, which the run reports in a box after removing its temporary files,
// instead of ending the program and leaving them behind.
class TFileSizeSignalIgnored {
public:
    TFileSizeSignalIgnored() : m_previous(std::signal(SIGXFSZ, SIG_IGN)) {}
    TFileSizeSignalIgnored(const TFileSizeSignalIgnored&) = delete;
    TFileSizeSignalIgnored& operator=(const TFileSizeSignalIgnored&) = delete;
    ~TFileSizeSignalIgnored()
    {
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
    createControls();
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
    const std::optional<std::string> path = m_ui.openFile(OpenDlg);
    if (path) openSource(*path);
}

void TfrmMain::openSource(const std::string& path)
{
    OpenDlg.fileName = path;
    rememberSourceFolder(path);
    for (QWidget* control : std::initializer_list<QWidget*>{btnExe, bbIbfile, bbscrippt, lbIbfile, lbsqlscript})
        control->setEnabled(true);
    setCaption(lbDbfFile, path, sourceSummary(path));
    const TOutputPaths derived = deriveOutputPaths(path);
    setCaption(lbIbfile, derived.dataPath);
    setCaption(lbsqlscript, derived.scriptPath);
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
    const TConversionJob job{.sourcePath = pathOf(lbDbfFile),
                             .dataPath = pathOf(lbIbfile),
                             .scriptPath = pathOf(lbsqlscript),
                             .mode = static_cast<TRecodeMode>(m_decodeItems->checkedId()),
                             .recordsPerBlock = speKolRec->value()};
    m_running = true;
    TRunBoxes boxes(m_ui);
    try {
        const TFileSizeSignalIgnored fileSizeLimitFailsTheWrite;
        runConversion(job, *m_progress, boxes);
    } catch (const std::exception& failure) {
        deliverPendingRequests();
        m_ui.showException(failure.what());
    }
    m_running = false;
    if (std::exchange(m_closeRequested, false)) close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedSource(*event->mimeData())) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> path = droppedSource(*event->mimeData());
    if (!path) return;
    event->acceptProposedAction();
    openSource(*path);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    myProgressBar->setGeometry(0, height() - kProgressHeight, width(), kProgressHeight);
}

void TfrmMain::setCaption(TPathLabel* label, const std::string& path, const QString& details)
{
    label->setPath(pathToText(path), details);
}

std::string TfrmMain::pathOf(const QLabel* label) const
{
    return textToPath(label->text());
}

}  // namespace dbf2ext
