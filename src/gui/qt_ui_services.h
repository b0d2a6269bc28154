#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "ui_services.h"

namespace dbf2ext {

// The filter list "description|patterns|..." as Qt name filters. "*.*" becomes "*", which matches
// names without a dot too, and letters match in either case, as they do where the list was written.
QStringList qtNameFilters(const std::string& filter);

// A modal box with one OK button, both default and cancel: the caption "Error" with the stop icon,
// or "Confirm" with the question-mark icon.
std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

// A file chooser set up from `chooser`: its filters, default extension, file type and the path it
// opens on, else the folder it opens in. The open chooser accepts the name of a file that does not exist; the save
// chooser never asks before replacing a file.
std::unique_ptr<QFileDialog> makeFileDialog(const TFileChooser& chooser, QFileDialog::AcceptMode mode, QWidget* parent);

// The modals shown with Qt's own dialogs and message boxes.
class TQtUiServices final : public TUiServices {
public:
    // `title` is the caption of the application's error box.
    explicit TQtUiServices(QString title);
    // The window the file choosers are centred on.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    void error(const std::string& text) override;
    void done(const std::string& text) override;
    std::optional<std::string> openFile(TFileChooser& chooser) override;
    std::optional<std::string> saveFile(TFileChooser& chooser) override;
    void showException(const std::string& message) override;

private:
    std::optional<std::string> choose(TFileChooser& chooser, QFileDialog::AcceptMode mode);

    QString m_title;
    QPointer<QWidget> m_dialogParent;
};

}  // namespace dbf2ext
