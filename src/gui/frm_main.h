#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "progress_sink.h"
#include "ui_services.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dbf2ext {

class TSpinEdit;

// The tool's one window: it collects the source, the two output paths, the recoding mode and the
// records per block, and starts a run with its progress bar and `ui`'s message boxes as the sinks.
// Every modal goes through `ui`; the three path labels are the only store of the paths.
class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(TUiServices& ui, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Picks the source, enables the rest of the window and proposes the two output paths.
    void bbDbfFileClick();
    // Picks the data-file path.
    void bbIbfileClick();
    // Picks the script path.
    void bbscripptClick();
    // Runs the conversion on this thread; a failure it raises is shown in the application's error box.
    void btnExeClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    // Shows the shared save chooser with this filter and default extension; a confirmed path goes to `label`.
    void chooseOutputPath(const std::string& filter, const std::string& defaultExt, QLabel* label);
    void setCaption(QLabel* label, const std::string& path);
    std::string pathOf(const QLabel* label) const;

    TUiServices& m_ui;
    QGroupBox* rdgDecode = nullptr;
    QButtonGroup* m_decodeItems = nullptr;
    TFileChooser OpenDlg;
    TFileChooser SaveDlg;
    QPushButton* bbDbfFile = nullptr;
    QPushButton* bbIbfile = nullptr;
    QPushButton* bbscrippt = nullptr;
    QLabel* lbDbfFile = nullptr;
    QLabel* lbIbfile = nullptr;
    QLabel* lbsqlscript = nullptr;
    TSpinEdit* speKolRec = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* myProgressBar = nullptr;
    QPushButton* btnExe = nullptr;
    std::unique_ptr<TProgressBarSink> m_progress;
};

}  // namespace dbf2ext
