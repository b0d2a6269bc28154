// Times one run through the window's own handler: the real TfrmMain, its real progress bar sink,
// the modals answered by a recording stand-in. Prints the wall time of the click on btnExe in
// seconds and the number of paints the progress bar received during it.
//
//   window_bench SOURCE RECORDS_PER_BLOCK MODE OUTPUT_FOLDER
//
// Draws off screen unless QT_QPA_PLATFORM says otherwise. The outputs are OUTPUT_FOLDER/window.dat
// and OUTPUT_FOLDER/window.sql; they are left in place.
#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frm_main.h"
#include "paint_counter.h"
#include "spin_edit.h"
#include "ui_services.h"

namespace {

// Answers each chooser with a fixed path and records the message boxes instead of showing them:
// a real modal box would block off screen.
class TBenchUi : public dbf2ext::TUiServices {
public:
    TBenchUi(std::string source, std::string dataPath, std::string scriptPath)
        : m_source(std::move(source)), m_dataPath(std::move(dataPath)), m_scriptPath(std::move(scriptPath))
    {
    }
    void error(const std::string& text) override { failures.push_back(text); }
    void done(const std::string& text) override { dones.push_back(text); }
    void showException(const std::string& message) override { failures.push_back(message); }
    std::optional<std::string> openFile(dbf2ext::TFileChooser&) override { return m_source; }
    std::optional<std::string> saveFile(dbf2ext::TFileChooser& chooser) override
    {
        return chooser.defaultExt == "dat" ? m_dataPath : m_scriptPath;
    }

    std::vector<std::string> failures;
    std::vector<std::string> dones;

private:
    std::string m_source;
    std::string m_dataPath;
    std::string m_scriptPath;
};

template <typename T>
T* control(QWidget& form, const char* name)
{
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::cerr << "window_bench: no control " << name << '\n';
        std::exit(2);
    }
    return found;
}

QRadioButton* modeButton(QWidget& form, int mode)
{
    const QString captions[] = {QStringLiteral("None"), QStringLiteral("Ansi -> Oem"), QStringLiteral("Oem -> Ansi")};
    for (QRadioButton* item : form.findChildren<QRadioButton*>())
        if (item->text() == captions[mode]) return item;
    std::cerr << "window_bench: no radio button for mode " << mode << '\n';
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: window_bench SOURCE RECORDS_PER_BLOCK MODE OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string source = argv[1];
    const long long recordsPerBlock = std::atoll(argv[2]);
    const int mode = std::atoi(argv[3]);
    const std::string folder = argv[4];
    if (mode < 0 || mode > 2) {
        std::cerr << "window_bench: MODE is 0, 1 or 2\n";
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    TBenchUi ui(source, folder + "/window.dat", folder + "/window.sql");
    dbf2ext::TfrmMain form(ui);
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::cerr << "window_bench: the window was never exposed\n";
        return 2;
    }
    control<QPushButton>(form, "bbDbfFile")->click();
    control<QPushButton>(form, "bbIbfile")->click();
    control<QPushButton>(form, "bbscrippt")->click();
    modeButton(form, mode)->click();
    control<dbf2ext::TSpinEdit>(form, "speKolRec")->setValue(recordsPerBlock);
    QApplication::processEvents();

    auto* bar = control<QProgressBar>(form, "myProgressBar");
    dbf2ext::test::TPaintCounter counter;
    bar->installEventFilter(&counter);
    QPushButton* run = control<QPushButton>(form, "btnExe");

    const auto start = std::chrono::steady_clock::now();
    run->click();
    const auto end = std::chrono::steady_clock::now();

    if (!ui.failures.empty() || ui.dones.size() != 1) {
        for (const std::string& failure : ui.failures) std::cerr << "window_bench: " << failure << '\n';
        std::cerr << "window_bench: the run did not finish with one completion box\n";
        return 1;
    }
    std::printf("%.6f %ld\n", std::chrono::duration<double>(end - start).count(), counter.paints);
    return 0;
}
