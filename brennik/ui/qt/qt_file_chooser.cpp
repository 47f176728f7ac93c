/*
 * Builds the project open and save dialogs through one helper that differs only in title, accept
 * mode and file mode. Each dialog starts in the given folder, or in the program directory when
 * that is empty. It returns the first selected path, or nothing when cancelled.
 */
#include "qt/qt_file_chooser.h"

#include <QFileDialog>

namespace brennik::ui {

namespace {

std::optional<std::string> runDialog(QWidget* parent, const char* title, QFileDialog::AcceptMode mode,
                                     const QString& folder) {
    QFileDialog dialog(parent, QString::fromUtf8(title), folder, QString::fromUtf8("Проект (*.net)"));
    // The object name tells the open dialog and the save dialog apart.
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("OD") : QStringLiteral("SD"));
    dialog.setAcceptMode(mode);
    // In open mode only an existing file can be accepted; the save dialog takes any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A name typed without a suffix gets ".net", e.g. "plant" becomes "plant.net".
    dialog.setDefaultSuffix(QStringLiteral("net"));
    // Both a rejected dialog and an empty selection count as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // toStdString yields UTF-8, which the project commands receive unchanged.
    return dialog.selectedFiles().constFirst().toStdString();
}

} // namespace

QtFileChooser::QtFileChooser(std::string programDir, QWidget* parent)
    : programDir_(std::move(programDir)), parent_(parent) {}

std::optional<std::string> QtFileChooser::chooseProjectToOpen(const std::string& folder) {
    return runDialog(parent_, "Загрузить проект", QFileDialog::AcceptOpen,
                     QString::fromStdString(folder.empty() ? programDir_ : folder));
}

std::optional<std::string> QtFileChooser::chooseProjectToSave(const std::string& folder) {
    return runDialog(parent_, "Сохранить проект", QFileDialog::AcceptSave,
                     QString::fromStdString(folder.empty() ? programDir_ : folder));
}

} // namespace brennik::ui
