// The main window's one file-save dialog, shared by the chart's "save as picture" and the table's
// spreadsheet export.
//
// Rules:
// - Its folder starts as the program directory and then follows the folder of the last file
//   chosen, for every caller alike.
// - The caller names the title and the file types; the answer says which type was chosen, and the
//   type alone decides the file's format, whatever extension the name has.
// - A name typed without an extension gets the chosen type's extension (a bitmap is never written
//   as "name.frm").
// - The dialog asks before an existing file is replaced and accepts only names in an existing
//   folder; cancelling or an empty name gives no answer.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "export/table_export.h"

class QWidget;

namespace korvana::ui {

struct SaveFileType {
    QString description; // shown in the dialog, e.g. "Файлы Windows BMP (*.bmp)"
    QString extension;   // without the dot, e.g. "bmp"
};

struct SaveFileChoice {
    QString path;      // absolute, with an extension
    int typeIndex = 0; // index into the types asked with
};

// The file types of the table export, in this order: "Файлы Microsoft Excel (*.xls)",
// "Файлы Microsoft Excel 2007 и новее (*.xlsx)", "CSV, разделитель ; (*.csv)" (decimal comma) and
// "CSV, разделитель , (*.csv)" (decimal point); and the file format of the type chosen.
std::vector<SaveFileType> tableExportTypes();
xls::TableFileFormat tableExportFormat(int typeIndex);

// `path` with `extension` appended when its file name has no extension of its own.
QString withDefaultExtension(const QString& path, const QString& extension);

class SaveFileDialog {
public:
    // What the dialog shows: title, starting folder and the types. Returns the name typed (possibly
    // without extension) and the chosen type, or nothing when cancelled.
    using Chooser = std::function<std::optional<SaveFileChoice>(QWidget* parent, const QString& title,
                                                                const QString& folder,
                                                                const std::vector<SaveFileType>& types)>;

    explicit SaveFileDialog(QString programDir);

    std::optional<SaveFileChoice> ask(QWidget* parent, const QString& title,
                                      const std::vector<SaveFileType>& types);

    QString folder() const { return folder_; }
    // Tests replace the Qt dialog with their own answer.
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

private:
    QString folder_;
    Chooser chooser_;
};

} // namespace korvana::ui
