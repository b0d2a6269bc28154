/*
 * Shows errors, confirmations and file choosers as modal Qt dialogs. Both choosers go through
 * choose, which has makeFileDialog build the dialog from the TFileChooser, runs it and, once
 * accepted, writes the filter index and the chosen files back into the same object. Paths enter Qt
 * through pathToText and leave through textToPath, so names that are not UTF-8 survive the trip.
 */
#include "qt_ui_services.h"

#include <QPushButton>

#include "application_texts.h"
#include "path_text.h"

namespace dbf2ext {

namespace {

// Writes each letter that has two cases as a set of both: "*.dbf" becomes "*.[dD][bB][fF]". Other
// characters are copied as they are.
QString anyCasePattern(const QString& pattern)
{
    if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

}  // namespace

QStringList qtNameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Descriptions and patterns alternate, so "Tables|*.dbf;*.db|All|*.*" gives "Tables
    // (*.[dD][bB][fF] *.[dD][bB])" and "All (*)". A last description without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns += anyCasePattern(pattern.trimmed());
        // The dialog hides the patterns in brackets and shows the description as it stands.
        filters += parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

std::unique_ptr<QFileDialog> makeFileDialog(const TFileChooser& chooser, QFileDialog::AcceptMode mode, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = qtNameFilters(chooser.filter);
    dialog->setNameFilters(filters);
    // The index counts from 1; one outside the list leaves the dialog's own selection.
    if (chooser.filterIndex >= 1 && chooser.filterIndex <= filters.size())
        dialog->selectNameFilter(filters[chooser.filterIndex - 1]);
    dialog->setDefaultSuffix(QString::fromUtf8(chooser.defaultExt));
    // An absolute path also sets the folder the dialog opens in.
    if (!chooser.fileName.empty())
        dialog->selectFile(pathToText(chooser.fileName));
    else if (!chooser.initialDir.empty())
        dialog->setDirectory(pathToText(chooser.initialDir));
    return dialog;
}

TQtUiServices::TQtUiServices(QString title) : m_title(std::move(title)) {}

void TQtUiServices::error(const std::string& text)
{
    makeMessageBox(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(text))->exec();
}

void TQtUiServices::done(const std::string& text)
{
    makeMessageBox(QMessageBox::Question, QStringLiteral("Confirm"), QString::fromUtf8(text))->exec();
}

std::optional<std::string> TQtUiServices::openFile(TFileChooser& chooser)
{
    return choose(chooser, QFileDialog::AcceptOpen);
}

std::optional<std::string> TQtUiServices::saveFile(TFileChooser& chooser)
{
    return choose(chooser, QFileDialog::AcceptSave);
}

std::optional<std::string> TQtUiServices::choose(TFileChooser& chooser, QFileDialog::AcceptMode mode)
{
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(chooser, mode, m_dialogParent);
    // Choosing several files needs this mode in place of AnyFile, and it takes existing files
    // only.
    if (chooser.several && mode == QFileDialog::AcceptOpen) dialog->setFileMode(QFileDialog::ExistingFiles);
    // Leaving here keeps the chooser as it was, its earlier list of files included.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    // With the patterns hidden, the dialog names the chosen filter by its description alone.
    const QString selected = dialog->selectedNameFilter();
    const QStringList filters = dialog->nameFilters();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        // The description must be followed by " (", so that "DBF" does not match "DBF old (...)".
        // The first match wins, so of two filters with the same description the earlier one is
        // recorded.
        if (filters[i] == selected || filters[i].startsWith(selected + QStringLiteral(" ("))) {
            chooser.filterIndex = static_cast<int>(i) + 1;
            break;
        }
    }
    chooser.chosen.clear();
    for (const QString& file : dialog->selectedFiles()) chooser.chosen.push_back(textToPath(file));
    // The result is the first chosen file; the full list is in chooser.chosen.
    return textToPath(dialog->selectedFiles().constFirst());
}

void TQtUiServices::showException(const std::string& message)
{
    makeMessageBox(QMessageBox::Critical, m_title, QString::fromUtf8(exceptionBoxText(message)))->exec();
}

}  // namespace dbf2ext
