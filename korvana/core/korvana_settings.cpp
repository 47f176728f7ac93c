/*
 * Maps the viewer's settings record to and from its INI file, and to the connection's parameters.
 * Reading starts from defaultViewerSettings, so each missing or unreadable key keeps its default,
 * and the small readers below fall back to the given default instead of failing. Writing loads the
 * existing file first so that keys and sections it does not set survive. It then overwrites its
 * own keys and narrows the file's mode before saving. The remaining functions copy fields between
 * the record, the connection parameters and the connection dialog's five cells.
 */
#include "core/korvana_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/connection_values.h"
#include "common/cp1251.h"
#include "common/ini_file.h"

namespace korvana {

namespace {

constexpr std::string_view kMain = "Main";
constexpr std::string_view kDataBase = "DataBase";
constexpr std::string_view kDataWork = "DataWork";
// One day in seconds, 86400, is the upper bound for both statement time limits.
constexpr std::int64_t kMaxTimeoutSeconds = 24 * 3600;

CalendarDate readDate(const common::IniFile& ini, std::string_view key, const CalendarDate& def) {
    const auto value = ini.value(kDataWork, key);
    if (!value) {
        return def;
    }
    // A key that is present but does not parse gives def as well, the same as a missing key.
    return parseSettingsDate(*value).value_or(def);
}

TimeOfDay readTime(const common::IniFile& ini, std::string_view key, const TimeOfDay& def) {
    const auto value = ini.value(kDataWork, key);
    if (!value) {
        return def;
    }
    return parseSettingsTime(*value).value_or(def);
}

double readReal(const common::IniFile& ini, std::string_view key, double def) {
    const auto value = ini.value(kDataWork, key);
    // For an empty value, first would point at no character, so def is returned before *first is
    // read.
    if (!value || value->empty()) {
        return def;
    }
    const char* first = value->data();
    const char* last = first + value->size();
    // For example, "+2.5" reads as 2.5 only after the sign is skipped.
    if (*first == '+') {
        ++first; // from_chars takes no plus sign
    }
    double result = 0;
    const auto [end, ec] = std::from_chars(first, last, result);
    // Rejected are text that from_chars cannot read, trailing characters such as "2.5x", and "inf"
    // or "nan", which parse but are not finite.
    if (ec != std::errc() || end != last || !std::isfinite(result)) {
        return def;
    }
    return result;
}

// A time limit of the connection: whole seconds from 1 to a day, else `def`.
std::uint32_t readSeconds(const common::IniFile& ini, std::string_view key, std::uint32_t def) {
    const std::int64_t value = ini.readInt(kDataBase, key, def);
    // The file's 64-bit integer is checked before it is narrowed: 0 and 86401 give def, while
    // 86400 is kept.
    return value >= 1 && value <= kMaxTimeoutSeconds ? static_cast<std::uint32_t>(value) : def;
}

std::string realText(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double;
    // for example, 0.1 becomes "0.1".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

} // namespace

TViewerSettings defaultViewerSettings(CivilSeconds now) {
    TViewerSettings s;
    const CalendarDate today = dateOf(now);
    const TimeOfDay time = timeOf(now);
    // All three filter dates take the date of now, and all three filter times take its time of
    // day.
    s.FilterDate = s.FilterDate1 = s.FilterDate2 = today;
    s.FilterTime = s.FilterTime1 = s.FilterTime2 = time;
    return s;
}

std::string viewerSettingsPath(std::string_view programDir) {
    return std::string(programDir) + "Korvana.ini";
}

TViewerSettings readViewerSettings(const std::string& path, CivilSeconds now) {
    common::IniFile ini;
    ini.load(path); // a missing file leaves every field at its default
    TViewerSettings s = defaultViewerSettings(now);

    s.Save = ini.readBool(kMain, "Save", s.Save);
    // Left and Top are read only when Save is on; otherwise they keep 200 and 100.
    if (s.Save) {
        s.Left = ini.readInt32(kMain, "Left", s.Left);
        s.Top = ini.readInt32(kMain, "Top", s.Top);
    }
    s.Load = ini.readBool(kMain, "Load", s.Load);
    s.Project = ini.readString(kMain, "Project", "");

    s.Type = ini.readBool(kDataBase, "Type", s.Type);
    s.File = ini.readString(kDataBase, "File", "");
    s.IP = common::connectionText(ini.readString(kDataBase, "IP", ""));
    s.Name = common::connectionText(ini.readString(kDataBase, "Name", ""));
    s.User = common::connectionText(ini.readString(kDataBase, "User", ""));
    s.Password = common::connectionText(ini.readString(kDataBase, "Password", ""));
    s.Port = common::connectionPort(ini.readInt(kDataBase, "Port", 0));
    s.Default = ini.readString(kDataBase, "Default", "");
    s.StatementTimeout = readSeconds(ini, "StatementTimeout", s.StatementTimeout);
    s.ChangeTimeout = readSeconds(ini, "ChangeTimeout", s.ChangeTimeout);
    // Entries that parse go to Servers and the rest to ServersMalformed, which settingsProblems
    // reports. IP and Port are not part of this list.
    common::ServerList servers = common::parseServerList(ini.readString(kDataBase, "Servers", ""));
    s.Servers = std::move(servers.servers);
    s.ServersMalformed = std::move(servers.malformed);

    s.FilterData = ini.readInt32(kDataWork, "FilterData", s.FilterData);
    s.FilterType = ini.readInt32(kDataWork, "FilterType", s.FilterType);
    s.FilterDate = readDate(ini, "FilterDate", s.FilterDate);
    s.FilterTime = readTime(ini, "FilterTime", s.FilterTime);
    s.FilterDate1 = readDate(ini, "FilterDate1", s.FilterDate1);
    s.FilterTime1 = readTime(ini, "FilterTime1", s.FilterTime1);
    s.FilterDate2 = readDate(ini, "FilterDate2", s.FilterDate2);
    s.FilterTime2 = readTime(ini, "FilterTime2", s.FilterTime2);
    s.FilterValue = readReal(ini, "FilterValue", s.FilterValue);
    s.SearchText = ini.readString(kDataWork, "SearchText", "");
    s.RarePeriod = ini.readInt32(kDataWork, "RarePeriod", s.RarePeriod);
    s.RefreshPeriod = readTime(ini, "RefreshPeriod", s.RefreshPeriod);
    return s;
}

bool writeViewerSettings(const std::string& path, const TViewerSettings& s, std::string& error) {
    common::IniFile ini;
    // Only a failed load that also sets an error stops the write. A failure with an empty error
    // goes on from an empty ini.
    if (!ini.load(path, error) && !error.empty()) {
        return false;
    }

    // Erasing first drops any Left and Top, or Project, left by an earlier write when Save or Load
    // is now off.
    ini.eraseSection(kMain);
    ini.writeBool(kMain, "Save", s.Save);
    if (s.Save) {
        ini.writeInt(kMain, "Left", s.Left);
        ini.writeInt(kMain, "Top", s.Top);
    }
    ini.writeBool(kMain, "Load", s.Load);
    if (s.Load) {
        ini.writeString(kMain, "Project", ""); // the viewer has no project
    }

    ini.writeBool(kDataBase, "Type", s.Type);
    ini.writeString(kDataBase, "File", s.File);
    ini.writeString(kDataBase, "IP", common::connectionText(s.IP));
    ini.writeString(kDataBase, "Name", common::connectionText(s.Name));
    ini.writeString(kDataBase, "User", common::connectionText(s.User));
    ini.writeString(kDataBase, "Password", common::connectionText(s.Password));
    ini.writeInt(kDataBase, "Port", s.Port);

    ini.writeInt(kDataWork, "FilterData", s.FilterData);
    ini.writeInt(kDataWork, "FilterType", s.FilterType);
    ini.writeString(kDataWork, "FilterDate", settingsDateText(s.FilterDate));
    ini.writeString(kDataWork, "FilterTime", settingsTimeText(s.FilterTime));
    ini.writeString(kDataWork, "FilterDate1", settingsDateText(s.FilterDate1));
    ini.writeString(kDataWork, "FilterTime1", settingsTimeText(s.FilterTime1));
    ini.writeString(kDataWork, "FilterDate2", settingsDateText(s.FilterDate2));
    ini.writeString(kDataWork, "FilterTime2", settingsTimeText(s.FilterTime2));
    // A non-finite value is stored as 0; readReal would turn it back into its default anyway.
    ini.writeString(kDataWork, "FilterValue", realText(std::isfinite(s.FilterValue) ? s.FilterValue : 0.0));
    ini.writeString(kDataWork, "SearchText", s.SearchText);
    ini.writeInt(kDataWork, "RarePeriod", s.RarePeriod);
    ini.writeString(kDataWork, "RefreshPeriod", settingsTimeText(s.RefreshPeriod));

    // Narrow an existing file before the password goes into it; a new file is made 0600.
    struct stat info {};
    // This runs before save, so an existing file with group or other bits, such as 0644, is
    // narrowed to 0600 before it receives the password. When stat fails, as for a file not yet
    // created, the step is skipped and the mode is left to save.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
        error = "cannot make " + path + " private: " + std::strerror(errno);
        return false;
    }
    return ini.save(path, 0600, error);
}

common::MySqlParams connectionParams(const TViewerSettings& s) {
    common::MySqlParams params;
    params.host = s.IP;
    params.database = s.Name;
    params.user = s.User;
    params.password = s.Password;
    params.port = s.Port;
    // Read and write timeouts both take StatementTimeout; ChangeTimeout reaches the connection
    // only through statementTimeouts.
    params.readTimeoutSeconds = s.StatementTimeout;
    params.writeTimeoutSeconds = s.StatementTimeout;
    return params;
}

StatementTimeouts statementTimeouts(const TViewerSettings& s) {
    return StatementTimeouts{s.StatementTimeout, s.ChangeTimeout};
}

std::vector<std::string> settingsProblems(const TViewerSettings& s) {
    std::vector<std::string> messages;
    for (const common::MalformedServerEntry& bad : s.ServersMalformed) {
        std::string why;
        switch (bad.problem) {
        case common::ServerEntryProblem::NoPort:
            why = "не имеет вида адрес:порт (не указан порт)";
            break;
        case common::ServerEntryProblem::EmptyHost:
            why = "не имеет вида адрес:порт (не указан адрес)";
            break;
        case common::ServerEntryProblem::BadHost:
            why = "содержит недопустимый адрес сервера";
            break;
        case common::ServerEntryProblem::BadPort:
            why = "содержит порт, не являющийся целым числом от 1 до 65535";
            break;
        }
        // Only the fixed texts are converted from UTF-8; bad.entry is appended as read from the
        // cp1251 file.
        messages.push_back(
            common::utf8ToCp1251("Ошибка в файле настроек: значение \"") + bad.entry +
            common::utf8ToCp1251("\" ключа Servers раздела DataBase " + why + ". Сервер пропущен."));
    }
    return messages;
}

ConnectionCells connectionCells(const TViewerSettings& s) {
    // The port cell shows the number in decimal, which is "0" when no port is set.
    return {s.IP, s.Name, s.User, s.Password, std::to_string(s.Port)};
}

ConnectionCells defaultConnectionCells(const TViewerSettings& s) {
    return common::defaultConnectionValues(s.Default);
}

std::optional<std::string> applyConnectionCells(TViewerSettings& s, const ConnectionCells& cells, bool type,
                                                const std::string& file) {
    s.Type = type;
    s.File = file;
    s.IP = common::connectionText(cells[0]);
    s.Name = common::connectionText(cells[1]);
    s.User = common::connectionText(cells[2]);
    s.Password = common::connectionText(cells[3]);
    const auto port = common::parsePortCell(cells[4]);
    if (!port) {
        return std::string("Cell does not contain integer value");
    }
    s.Port = common::connectionPort(*port);
    return std::nullopt;
}

} // namespace korvana
