// korvana_settings: the viewer's settings record TViewerSettings and its file "Korvana.ini".
//
// The file is an INI text (code page 1251, CRLF) in the program directory
// (common/program_home.h with the program name "Korvana") with the sections "Main", "DataBase",
// "DataWork" and the measurement table's print settings "TablePrintSettings" (kept, not read here).
//
// Formats: booleans "1"/"0", read as true for any non-zero integer; integers decimal; FilterValue
// the shortest text that reads back as the same double, with "."; dates "yyyy-MM-dd" and times
// "hh:mm:ss" (fixed formats, independent of the user's locale, see civil_time.h).
//
// Reading (readViewerSettings) takes the keys in this order; a missing file, section or key, and a
// value that cannot be read (not a whole number, a date or time that does not exist), yields the
// field's default:
//   Main: Save; only when Save is on Left and Top; Load; Project.
//   DataBase: Type, File, IP, Name, User, Password, Port, Default, StatementTimeout, ChangeTimeout,
//   Servers.
//   DataWork: FilterData, FilterType, FilterDate, FilterTime, FilterDate1, FilterTime1, FilterDate2,
//   FilterTime2, FilterValue, SearchText, RarePeriod, RefreshPeriod.
// The defaults of the dates are the date of `now`, of the times its time of day; RefreshPeriod's
// is 00:30:00. IP, Name, User and Password keep their first 255 characters; Port keeps the low 16
// bits of the number in the file (any 64-bit integer). StatementTimeout (default 30) and
// ChangeTimeout (default 600) are whole seconds from 1 to 86400; anything else reads as the
// default. Servers lists further servers of the same archive to fail over to
// (common/server_list.h: "host:port,host:port", e.g. the other nodes of a Galera cluster); IP and
// Port stay the first server, so a file without the key keeps working as before. Its malformed
// entries are left out and named in settingsProblems(). FilterData, FilterType and RarePeriod are
// kept as read (the windows clamp them to their lists). A FilterValue that is not a finite number
// reads as 0.
//
// Writing (writeViewerSettings) keeps everything of the file it does not own:
//   1. Section "Main" is erased and written anew with exactly: Save; when Save is on Left and Top;
//      Load; when Load is on Project, always with an empty value (the viewer has no project).
//   2. "DataBase": Type, File, IP, Name, User, Password, Port are written (overwritten in place);
//      Default, StatementTimeout, ChangeTimeout, Servers and every other key stay as they were (the
//      time limits and the further servers are set by editing the file only).
//   3. "DataWork": its twelve keys are written in the order above; other keys stay.
//   4. Every other section (the print settings among them) stays as it was.
// Keys already in the file keep their places; keys new to the file are appended to their section
// in the order above, so a file the program creates has exactly that order. The file holds the
// password in clear, so it is written readable and writable by its owner only (0600), also when it
// existed with a wider mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mysql_connection.h"
#include "common/server_list.h"
#include "core/civil_time.h"
#include "core/shared_connection.h"

namespace korvana {

struct TViewerSettings {
    // Section "Main"
    bool Save = false;
    std::int32_t Left = 200;
    std::int32_t Top = 100;
    bool Load = false;
    std::string Project; // read and written only
    // Section "DataBase"
    bool Type = false; // local database chosen; no effect on the connection
    std::string File;  // local database file; no effect
    std::string IP;
    std::string Name;
    std::string User;
    std::string Password;
    std::uint16_t Port = 0;
    std::string Default; // read, never written
    // How long a statement waits for the server's answer, in seconds (read, never written): queries
    // (the tree, a channel's rows, the index check) and statements that change the archive
    // (deletions, adding the index).
    std::uint32_t StatementTimeout = 30;
    std::uint32_t ChangeTimeout = 600;
    // Further servers of the archive, tried in turn after IP:Port when a connection is lost or
    // refused (read, never written), and the entries of the key that could not be read.
    std::vector<common::ServerAddress> Servers;
    std::vector<common::MalformedServerEntry> ServersMalformed;
    // Section "DataWork" (the data-processing panel)
    std::int32_t FilterData = 0; // filter field index
    std::int32_t FilterType = 0; // filter operator index
    CalendarDate FilterDate;
    TimeOfDay FilterTime;
    CalendarDate FilterDate1;
    TimeOfDay FilterTime1;
    CalendarDate FilterDate2;
    TimeOfDay FilterTime2;
    double FilterValue = 0;
    std::string SearchText;
    std::int32_t RarePeriod = 0;
    TimeOfDay RefreshPeriod{0, 30, 0};
};

// The settings with every default, the dates and times taken from `now`.
TViewerSettings defaultViewerSettings(CivilSeconds now);

// "<programDir>Korvana.ini"; `programDir` ends with a path separator.
std::string viewerSettingsPath(std::string_view programDir);

// Reads the settings file (which need not exist); see above.
TViewerSettings readViewerSettings(const std::string& path, CivilSeconds now);

// Writes the record into the settings file; see above. False, with the reason in `error`, when the
// file cannot be written or when an existing file cannot be read (it is then left untouched).
bool writeViewerSettings(const std::string& path, const TViewerSettings& settings, std::string& error);

// ApplyConnectionSettings: the parameters of the shared connection: host = IP, database = Name,
// user = User, password = Password, port = Port (0: the client's default port), read and write
// timeouts = StatementTimeout.
common::MySqlParams connectionParams(const TViewerSettings& settings);

// The shared connection's time limits: StatementTimeout and ChangeTimeout.
StatementTimeouts statementTimeouts(const TViewerSettings& settings);

// The settings file's entries that were read but not taken, one message each (cp1251), for the
// operator at start-up, e.g. for "Servers=db2" (no port):
//   Ошибка в файле настроек: значение "db2" ключа Servers раздела DataBase не имеет вида
//   адрес:порт. Сервер пропущен.
// Empty when everything was taken.
std::vector<std::string> settingsProblems(const TViewerSettings& settings);

// The connection dialog's five value cells, rows 0 to 4.
using ConnectionCells = std::array<std::string, 5>;

// The cells the dialog shows when it opens.
ConnectionCells connectionCells(const TViewerSettings& settings);
// "По умолчанию": the cells preset from Default (common::defaultConnectionValues).
ConnectionCells defaultConnectionCells(const TViewerSettings& settings);

// "OK" of the connection dialog: stores Type and File, then IP, Name, User and Password from rows
// 0 to 3 (each cut to 255 characters), then the port from row 4 ("" and "-" count as 0; a number
// keeps its low 16 bits). When row 4 is not a whole number the result is the error text
// "Cell does not contain integer value" and the port is left as it was while everything before it
// is already stored (the dialog then stays open); nullopt on success.
std::optional<std::string> applyConnectionCells(TViewerSettings& settings, const ConnectionCells& cells,
                                                bool type, const std::string& file);

} // namespace korvana
