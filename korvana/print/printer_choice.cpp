/*
 * Reads and writes a PrinterChoice as the keys of one INI section. Loading and saving go through a
 * settings file that is read first, so a save rewrites only the print settings and the printer
 * section and keeps every other section.
 */
#include "print/printer_choice.h"

#include "common/ini_file.h"

namespace korvana {

namespace {

constexpr std::string_view kS = kPrinterSection;

} // namespace

void readPrinterChoice(const common::IniFile& ini, PrinterChoice& choice) {
    // A default-built choice whose fields are the fallbacks for missing keys.
    const PrinterChoice d;
    const auto toFile = ini.value(kS, "ToFile");
    // Any value other than "Y" reads as false; only a missing key takes the default.
    choice.toFile = toFile ? *toFile == "Y" : d.toFile;
    choice.name = ini.readString(kS, "Name", d.name);
    choice.file = ini.readString(kS, "File", d.file);
}

void writePrinterChoice(common::IniFile& ini, const PrinterChoice& choice) {
    ini.eraseSection(kS);
    ini.writeString(kS, "ToFile", choice.toFile ? "Y" : "N");
    ini.writeString(kS, "Name", choice.name);
    ini.writeString(kS, "File", choice.file);
}

bool loadPrinterChoice(const std::string& path, PrinterChoice& choice, std::string& error) {
    common::IniFile ini;
    error.clear();
    if (!ini.load(path, error) && !error.empty())
        return false;
    readPrinterChoice(ini, choice);
    return true;
}

bool savePrintSettingsAndPrinter(const std::string& path, const TablePrintSettings& settings,
                                 const PrinterChoice& choice, std::string& error) {
    common::IniFile ini;
    error.clear();
    // The file is loaded first so the save keeps its other sections. A failed load that leaves
    // error empty goes on as if there were no file.
    if (!ini.load(path, error) && !error.empty())
        return false;
    writeTablePrintSettings(ini, settings);
    writePrinterChoice(ini, choice);
    return ini.save(path, 0600, error);
}

} // namespace korvana
