#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "progress_sink.h"
#include "ui_services.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dbf2ext {

class TPathLabel;
class TSpinEdit;
class TWindowLoad;
struct TLoadRequest;

// The tool's one window: it collects the source, the two output paths, the recoding mode and the
// records per block, and starts a run with its progress bar and `ui`'s message boxes as the sinks.
// Every modal goes through `ui`; the three path labels are the only store of the paths. A source
// dropped on the window is taken as if chosen; a close request made during a run closes the window
// once the run has ended.
// Beyond those, a page shown from btnMore: the typed table with its memos, the table's name, the code page
// of the source's text and the typed table's character set, several sources as one batch, and the load into
// a Firebird database, which runs on a thread of its own with a Cancel.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(TUiServices& ui, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Picks the source, enables the rest of the window and proposes the two output paths.
    void bbDbfFileClick();
    // Does what confirming `path` (bytes) in the open chooser does; for a source given on the
    // command line or dropped on the window.
    void openSource(const std::string& path);
    // Picks the data-file path.
    void bbIbfileClick();
    // Picks the script path.
    void bbscripptClick();
    // Runs the conversion on this thread; a failure it raises is shown in the application's error box.
    // With several sources, converts them one after another as the console program does; with a database
    // chosen, starts their load instead.
    void btnExeClick();
    // Does what confirming `paths` (bytes) in the open chooser does: one source as openSource, several as
    // a batch.
    void openSources(const std::vector<std::string>& paths);
    // Shows or hides the page beyond the conversion's own controls, growing or shrinking the window.
    void btnMoreClick();
    // Picks the database file with a save chooser; an existing one is loaded into, a new one created.
    void bbDatabaseClick();
    // Stops the load in progress, rolling back the table it is loading.
    void btnCancelClick();
    // Whether a load is running.
    bool loading() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    // Shows the save chooser with this filter and default extension, on the path `label` shows and the
    // file type last chosen for it; a confirmed path goes to `label`.
    void chooseOutputPath(const std::string& filter, const std::string& defaultExt, TPathLabel* label,
                          int& filterIndex);
    void setCaption(TPathLabel* label, const std::string& path, const QString& details = {});
    std::string pathOf(const QLabel* label) const;
    void createMoreControls();
    void updateMoreEnabling();
    void showCodePageOrigin();
    void keepTheChoices() const;
    void convertBatch();
    void startLoad();
    void loadFinished(const QString& summary, bool failed);
    bool serverChosen() const;
    TScriptOptions scriptOptions() const;
    TConversionJob jobOf(const std::string& source, const std::string& dataPath, const std::string& scriptPath) const;

    TUiServices& m_ui;
    QGroupBox* rdgDecode = nullptr;
    QButtonGroup* m_decodeItems = nullptr;
    TFileChooser OpenDlg;
    TFileChooser SaveDlg;
    QPushButton* bbDbfFile = nullptr;
    QPushButton* bbIbfile = nullptr;
    QPushButton* bbscrippt = nullptr;
    TPathLabel* lbDbfFile = nullptr;
    TPathLabel* lbIbfile = nullptr;
    TPathLabel* lbsqlscript = nullptr;
    TSpinEdit* speKolRec = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* myProgressBar = nullptr;
    QPushButton* btnExe = nullptr;
    QPushButton* btnMore = nullptr;
    QGroupBox* grpMore = nullptr;
    QCheckBox* chkTyped = nullptr;
    QLineEdit* edTableName = nullptr;
    QComboBox* cbCodePage = nullptr;
    QLabel* lbCodePage = nullptr;
    QComboBox* cbTypedCharset = nullptr;
    QCheckBox* chkLoad = nullptr;
    QLineEdit* edDatabase = nullptr;
    QPushButton* bbDatabase = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edExternalDir = nullptr;
    QPushButton* btnCancel = nullptr;
    TFileChooser DatabaseDlg;
    // Every source of the batch; one for a single source, whose path lbDbfFile holds.
    std::vector<std::string> m_sources;
    TWindowLoad* m_load = nullptr;
    std::unique_ptr<TProgressBarSink> m_progress;
    int m_dataFilterIndex = 1;
    int m_scriptFilterIndex = 1;
    bool m_running = false;
    bool m_closeRequested = false;
};

}  // namespace dbf2ext
