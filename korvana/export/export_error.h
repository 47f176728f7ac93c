// export_error: the failures of the spreadsheet export, as exceptions with the operator's texts.
//
// ExportError is what the public functions throw: its what() is a complete Russian sentence in
// UTF-8 that names the file ("Файл «/path/a.xls» не является книгой Excel (.xls).") and can be shown
// to the operator as it is; reason() tells the kinds apart for the program.
//
// FormatProblem is thrown by the readers of the compound file and of the workbook stream, which do
// not know the file's name; the public functions turn it into an ExportError. Its what() is the
// Russian detail ("запись выходит за конец потока").
#pragma once

#include <stdexcept>
#include <string>

namespace korvana::xls {

enum class ExportErrorReason {
    NotWorkbook,  // not a compound file, or a compound file without a workbook
    OldFormat,    // a workbook of Excel 5.0/95 or older (BIFF5 and before)
    Encrypted,    // a workbook protected by a password (FILEPASS)
    Damaged,      // a compound file or workbook stream whose structure is broken
    ReadFailed,   // the file could not be read
    WriteFailed,  // the new file could not be written or could not replace the old one
    InvalidTable, // a table the format cannot hold (more than 256 columns, a text over 32767 characters)
};

class ExportError : public std::runtime_error {
public:
    ExportError(ExportErrorReason reason, const std::string& message)
        : std::runtime_error(message), reason_(reason) {}
    ExportErrorReason reason() const { return reason_; }

private:
    ExportErrorReason reason_;
};

class FormatProblem : public std::runtime_error {
public:
    FormatProblem(ExportErrorReason reason, const std::string& detail)
        : std::runtime_error(detail), reason_(reason) {}
    ExportErrorReason reason() const { return reason_; }

private:
    ExportErrorReason reason_;
};

// Shorthand for the readers: a broken structure, with its Russian detail.
[[noreturn]] inline void throwDamaged(const std::string& detail) {
    throw FormatProblem(ExportErrorReason::Damaged, detail);
}

} // namespace korvana::xls
