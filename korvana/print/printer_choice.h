// printer_choice: the printer the viewer prints on, the measurement table and the chart alike, and
// its section [Printer] of the viewer's settings file "Korvana.ini". No Qt here.
//
// The choice is made in the print settings dialog and kept until it is changed:
// - the system's default printer (the choice when nothing is stored);
// - a named printer of the system;
// - a PDF file with its name.
//
// File format:
//
//   [Printer]
//   ToFile=N          Y: print into the PDF file File; N: on a printer
//   Name=             the printer's name; empty: the system's default printer
//   File=             the PDF file (kept also while a printer is chosen)
//
// Flags are written "Y" / "N" and read as true only for "Y", like those of [TablePrintSettings];
// a missing key gives the default above. Texts are code page 1251 bytes, as everywhere in the
// viewer's model. Writing replaces the section; every other section of the file stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "print/print_settings.h"

namespace common {
class IniFile;
}

namespace korvana {

struct PrinterChoice {
    bool toFile = false;
    std::string name; // empty: the system's default printer
    std::string file; // the PDF file

    bool operator==(const PrinterChoice&) const = default;
};

inline constexpr std::string_view kPrinterSection = "Printer";

void readPrinterChoice(const common::IniFile& ini, PrinterChoice& choice);
void writePrinterChoice(common::IniFile& ini, const PrinterChoice& choice);

// The same on the settings file at `path`; a missing file leaves the defaults and succeeds. False,
// with the reason in `error`, when the file exists but cannot be read or (saving) written.
bool loadPrinterChoice(const std::string& path, PrinterChoice& choice, std::string& error);
// The table's print settings and the printer choice written into the file in one go (the
// confirmation of the print settings dialog); the file is left untouched when this fails.
bool savePrintSettingsAndPrinter(const std::string& path, const TablePrintSettings& settings,
                                 const PrinterChoice& choice, std::string& error);

} // namespace korvana
