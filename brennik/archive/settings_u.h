// settings_u: the collector's settings record TCollectorSettings and its file "Brennik.ini".
//
// The file is an INI text (code page 1251, CRLF) with the sections "Main", "DataBase" and "Access".
//
// Reading (readCollectorSettings) fills the record in this order; a missing file or key, or a value
// that is not a whole number where one is expected, yields the field's default:
//   1. Save; only when Save is on: Left, Top, Width, Height, TreeWidth.
//   2. Load; only when Load is on: AutoRun (else AutoRun is off without being read).
//   3. Only when Load is on: Project.
//   4. PictShow.
//   5. AccessOn; only when AccessOn is on: AccessState. The access level is full when AccessOn is
//      off, else full exactly when AccessState equals kFullAccessMarker. ParallelPorts, ReopenPorts.
//   6. DataBase: IP, Name, User, Password, Port, Servers, Default, SaveToDB, Spool, SpoolLimit.
//   7. Access: FullPassword, UserPassword.
// Reading has no other effect: applying the record (window geometry, opening the project, tree
// pictures, announcing the access level) is the caller's work.
//
// Writing (writeCollectorSettings) keeps everything of the file it does not own:
//   1. Section "Main" is erased and written anew with exactly: Save; when Save is on Left, Top,
//      Width, Height, TreeWidth; Load; AutoRun (off whenever Load is off); when Load is on Project;
//      AccessOn; when AccessOn is on AccessState (kFullAccessMarker at full level, 0 at user level);
//      PictShow; ParallelPorts only when it is on and ReopenPorts (as 0) only when it is off (so a
//      file without them stays as it was). Keys of "Main" this program does not know are lost.
//   2. In "DataBase" IP, Name, User, Password, Port and SaveToDB are overwritten; Servers, Default,
//      Spool, SpoolLimit and every other key stay as they were.
//   3. Section "Access" and every other section are never written: they stay as they were.
//   The file holds the database password in clear, so it is written readable and writable by its
//   owner only (mode 0600), also when it existed with a wider mode.
//
// Texts: IP, Name, User, Password, FullPassword and UserPassword keep at most their first 255
// characters (bytes of code page 1251); Port keeps the low 16 bits of the number it is given.
//
// Options beyond the settings dialog, set by editing the file (ParallelPorts and Spool are off by
// default, which keeps the program's behaviour as without them; ReopenPorts is on by default):
// - [Main] ParallelPorts=1 (default 0): every port worker has a poll lock of its own, so the
//   exchanges and archive inserts of different COM ports overlap (TPolling::setParallelPorts).
// - [Main] ReopenPorts=0 (default 1): a port whose device goes away while collecting (a USB
//   adapter pulled out) stays failed until collection stops, instead of being closed and opened
//   again by its worker every 1 to 30 s until the device is back (TPolling::setReopenPorts,
//   model/port_reopen_u.h). Only the number 0 switches it off; any other value, or none, reads
//   as on.
// - [DataBase] Spool=1: a value whose archive insert fails is kept in the spool file next to the
//   settings file (spoolFilePath) and written to the archive when the server answers again
//   (archive/spool_archive_u.h); SpoolLimit is the spool's size limit in megabytes (default 64,
//   at least 1).
// - [DataBase] Servers=host:port,host:port (default empty): further archive servers to fail over
//   to, e.g. the other nodes of a Galera cluster. IP and Port stay the first server; the list
//   follows it in the order written (archive/dblib_u.h: which server is used and when it moves
//   on). Entries are read by common::parseServerList (blanks around an entry and empty entries
//   are ignored; an IPv6 address goes in brackets, "[::1]:3306"); the key is kept as written in
//   Servers. A malformed entry is not skipped: serversProblems() words it, and while there is one
//   the archive is not used at all (every archive operation fails with that text), so that a
//   typing error is seen at once and not when the first server goes down.
//
// Access passwords: the full-access and the user-level password of the settings dialog are the
// keys FullPassword and UserPassword of section "Access". A missing key means the built-in
// password (kBuiltInFullPassword, kBuiltInUserPassword); an empty value switches that password off.
// The program itself never writes them, so an administrator sets them by editing the file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brennik {

enum class AccessLevel { User = 0, Full = 1 };

// The AccessState value that stands for full access.
inline constexpr std::int32_t kFullAccessMarker = 583914027;

// Passwords used when the settings file names none (five and four lower-case Latin letters).
inline constexpr std::string_view kBuiltInFullPassword = "kvarc";
inline constexpr std::string_view kBuiltInUserPassword = "pult";

// The longest text a settings field keeps.
inline constexpr std::size_t kSettingsTextLimit = 255;

struct TCollectorSettings {
    // Section "Main"
    bool Save = false;
    std::int32_t Left = 200;
    std::int32_t Top = 100;
    std::int32_t Width = 632;
    std::int32_t Height = 330;
    std::int32_t TreeWidth = 256;
    bool Load = false;
    bool AutoRun = false;
    std::string Project;
    bool PictShow = false;
    bool AccessOn = false;
    std::int32_t AccessState = 0; // as read; writing derives it from Access
    bool ParallelPorts = false;   // each port worker with a poll lock of its own
    bool ReopenPorts = true;      // lost ports are closed and opened again while collecting
    // Section "DataBase"
    std::string IP;
    std::string Name;
    std::string User;
    std::string Password;
    std::uint16_t Port = 0;
    std::string Servers; // read, never written: further servers, "host:port,host:port"
    std::string Default; // read, never written
    bool SaveToDB = false;
    bool Spool = false;           // read, never written: keep failed inserts for later
    std::int32_t SpoolLimit = 64; // read, never written: the spool's limit in megabytes
    // Section "Access" (read, never written)
    std::string FullPassword{kBuiltInFullPassword};
    std::string UserPassword{kBuiltInUserPassword};

    // Derived: the current access level (always full while AccessOn is off).
    AccessLevel Access = AccessLevel::Full;
};

// "<programDir>Brennik.ini"; `programDir` ends with a path separator.
std::string settingsFilePath(std::string_view programDir);
// The spool file that belongs to the settings file `settingsPath`: the same folder and name with
// the extension ".spool" ("/etc/brennik/Brennik.ini" -> "/etc/brennik/Brennik.spool").
std::string spoolFilePath(std::string_view settingsPath);

// Reads the settings file (which need not exist) into a new record; see above.
TCollectorSettings readCollectorSettings(const std::string& path);

// Writes the record into the settings file; see above. False, with the reason in `error` (Russian,
// UTF-8, naming the file, as common::IniFile words it), when the file cannot be written or when an
// existing file cannot be read (it is then left untouched, so that nothing of it is lost).
bool writeCollectorSettings(const std::string& path, const TCollectorSettings& settings, std::string& error);
bool writeCollectorSettings(const std::string& path, const TCollectorSettings& settings);

// The messages about the malformed entries of `servers` (the key Servers), one per entry, in
// cp1251 (a Russian sentence naming the entry, the key and the reason); empty when it is sound.
std::vector<std::string> serversProblems(std::string_view servers);

// The access level that AccessOn and AccessState stand for.
AccessLevel accessLevelFor(bool accessOn, std::int64_t accessState);

// Which password a typed text is, compared case-sensitively; an empty text is never a password.
enum class PasswordMatch { None, Full, User };
PasswordMatch checkAccessPassword(const TCollectorSettings& settings, std::string_view typed);

// A text as a settings field keeps it: its first 255 characters.
std::string settingsText(std::string_view text);
// A port number as the record keeps it: the low 16 bits.
std::uint16_t settingsPort(std::int64_t value);

// The port cell of the connection grid: "" and "-" count as 0, any other text must be a whole
// decimal number (blanks around it and a sign allowed); nullopt otherwise.
std::optional<std::int64_t> parsePortCell(std::string_view text);

// The five connection values (host, database, user, password, port) that Default presets: what
// follows the first "|" is split at each further "|"; a value without a closing "|" and the values
// after it are empty.
std::array<std::string, 5> defaultConnectionValues(std::string_view defaultText);

} // namespace brennik
