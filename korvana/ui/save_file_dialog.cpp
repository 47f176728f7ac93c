/*
 * Builds the table-export type list, maps a chosen type index to a file format, and runs the save
 * dialog. SaveFileDialog::ask calls a replaceable chooser, which by default is a Qt save dialog.
 * It then normalises the answer: an out-of-range type index falls back to 0, a bare name gets the
 * chosen type's extension, and the path is made absolute. The folder of that path becomes the
 * starting folder of the next ask.
 */
#include "ui/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace korvana::ui {

std::vector<SaveFileType> tableExportTypes() {
    return {{QStringLiteral("Файлы Microsoft Excel (*.xls)"), QStringLiteral("xls")},
            {QStringLiteral("Файлы Microsoft Excel 2007 и новее (*.xlsx)"), QStringLiteral("xlsx")},
            {QStringLiteral("CSV, разделитель ; (*.csv)"), QStringLiteral("csv")},
            {QStringLiteral("CSV, разделитель , (*.csv)"), QStringLiteral("csv")}};
}

// The index follows the order of tableExportTypes; 0 and every other unmatched index give Xls.
xls::TableFileFormat tableExportFormat(int typeIndex) {
    switch (typeIndex) {
    case 1:
        return xls::TableFileFormat::Xlsx;
    case 2:
        return xls::TableFileFormat::CsvSemicolon;
    case 3:
        return xls::TableFileFormat::CsvComma;
    default:
        return xls::TableFileFormat::Xls;
    }
}

// For example, "/tmp/a" with "csv" gives "/tmp/a.csv", "/tmp/a." also gives "/tmp/a.csv" because
// its suffix is empty, and "/tmp/a.bmp" is returned unchanged.
QString withDefaultExtension(const QString& path, const QString& extension) {
    const QFileInfo info(path);
    if (path.isEmpty() || extension.isEmpty() || !info.suffix().isEmpty())
        return path;
    QString result = path;
    if (!result.endsWith(QLatin1Char('.')))
        result += QLatin1Char('.');
    return result + extension;
}

namespace {

std::optional<SaveFileChoice> askWithQtDialog(QWidget* parent, const QString& title, const QString& folder,
                                              const std::vector<SaveFileType>& types) {
    QFileDialog dialog(parent, title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const SaveFileType& type : types)
        filters << type.description;
    dialog.setNameFilters(filters);
    if (!types.empty())
        dialog.setDefaultSuffix(types.front().extension);
    // The suffix added to a bare name follows the type the operator picks.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &filters, &types](const QString& f) {
                         // Filters were added in the order of the types, so a filter's position is
                         // its type's position.
                         const auto index = filters.indexOf(f);
                         if (index >= 0)
                             dialog.setDefaultSuffix(types[static_cast<std::size_t>(index)].extension);
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SaveFileChoice choice;
    choice.path = dialog.selectedFiles().front();
    // An unmatched filter gives -1 from indexOf, which is raised to 0.
    choice.typeIndex = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    return choice;
}

} // namespace

SaveFileDialog::SaveFileDialog(QString programDir)
    : folder_(std::move(programDir)), chooser_(askWithQtDialog) {}

std::optional<SaveFileChoice> SaveFileDialog::ask(QWidget* parent, const QString& title,
                                                  const std::vector<SaveFileType>& types) {
    // A chooser set by setChooser is checked below just like the Qt dialog.
    std::optional<SaveFileChoice> choice = chooser_(parent, title, folder_, types);
    if (!choice || choice->path.trimmed().isEmpty())
        return std::nullopt;
    // With four types, a returned index of 4 or -1 becomes 0.
    if (choice->typeIndex < 0 || static_cast<std::size_t>(choice->typeIndex) >= types.size())
        choice->typeIndex = 0;
    if (!types.empty())
        choice->path =
            withDefaultExtension(choice->path, types[static_cast<std::size_t>(choice->typeIndex)].extension);
    choice->path = QFileInfo(choice->path).absoluteFilePath();
    // Every later ask, from any caller, starts in this folder.
    folder_ = QFileInfo(choice->path).absolutePath();
    return choice;
}

} // namespace korvana::ui
