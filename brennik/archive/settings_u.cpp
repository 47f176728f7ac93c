/*
 * Reads and writes the collector's settings file and derives values from it: the spool file's
 * path, the access level, the messages for malformed Servers entries and the result of a typed
 * password. readCollectorSettings fills a TCollectorSettings from the Main, DataBase and Access
 * sections and leaves defaults where keys are missing or switched off. writeCollectorSettings
 * writes Main from scratch and writes DataBase over the loaded file, then narrows the file's
 * permissions before saving. Several helpers only forward to the common connection code.
 */
#include "archive/settings_u.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/connection_values.h"
#include "common/cp1251.h"
#include "common/ini_file.h"
#include "common/number_text.h"
#include "common/server_list.h"
#include "common/system_error_text.h"

namespace brennik {

namespace {

constexpr std::string_view kMain = "Main";
constexpr std::string_view kDataBase = "DataBase";
constexpr std::string_view kAccess = "Access";

std::string readText(const common::IniFile& ini, std::string_view section, std::string_view key,
                     std::string_view def) {
    // Texts read from the file pass through settingsText, as the writer does on the way out, so
    // both directions treat them alike.
    return settingsText(ini.readString(section, key, def));
}

} // namespace

std::string settingsFilePath(std::string_view programDir) {
    // No separator is added, so programDir must end with one; for example "/opt/b/" gives
    // "/opt/b/Brennik.ini".
    return std::string(programDir) + "Brennik.ini";
}

std::string spoolFilePath(std::string_view settingsPath) {
    std::filesystem::path path{std::string(settingsPath)};
    // "/x/Brennik.ini" becomes "/x/Brennik.spool"; a path without an extension gets ".spool"
    // appended.
    path.replace_extension(".spool");
    return path.string();
}

std::string settingsText(std::string_view text) {
    return common::connectionText(text);
}

std::uint16_t settingsPort(std::int64_t value) {
    return common::connectionPort(value);
}

AccessLevel accessLevelFor(bool accessOn, std::int64_t accessState) {
    // With access control off every user has full access, whatever AccessState holds.
    if (!accessOn) {
        return AccessLevel::Full;
    }
    return accessState == kFullAccessMarker ? AccessLevel::Full : AccessLevel::User;
}

TCollectorSettings readCollectorSettings(const std::string& path) {
    common::IniFile ini;
    ini.load(path); // a missing file leaves every field at its default
    TCollectorSettings s;

    s.Save = ini.readBool(kMain, "Save", s.Save);
    // The window geometry keys are read only when Save is on; otherwise the struct's defaults
    // stay.
    if (s.Save) {
        s.Left = ini.readInt32(kMain, "Left", s.Left);
        s.Top = ini.readInt32(kMain, "Top", s.Top);
        s.Width = ini.readInt32(kMain, "Width", s.Width);
        s.Height = ini.readInt32(kMain, "Height", s.Height);
        s.TreeWidth = ini.readInt32(kMain, "TreeWidth", s.TreeWidth);
    }
    s.Load = ini.readBool(kMain, "Load", s.Load);
    // Short-circuit evaluation means AutoRun is not even read when Load is off, so AutoRun can be
    // true only together with Load.
    s.AutoRun = s.Load && ini.readBool(kMain, "AutoRun", false);
    if (s.Load) {
        s.Project = ini.readString(kMain, "Project", "");
    }
    s.PictShow = ini.readBool(kMain, "PictShow", s.PictShow);
    s.AccessOn = ini.readBool(kMain, "AccessOn", s.AccessOn);
    if (s.AccessOn) {
        // AccessState defaults to 0 when its key is missing, and Access is derived from it on the
        // next line; with AccessOn false, accessLevelFor returns Full at once.
        s.AccessState = ini.readInt32(kMain, "AccessState", 0);
    }
    s.Access = accessLevelFor(s.AccessOn, s.AccessState);
    s.ParallelPorts = ini.readBool(kMain, "ParallelPorts", s.ParallelPorts);
    s.ReopenPorts = ini.readBool(kMain, "ReopenPorts", s.ReopenPorts);

    s.IP = readText(ini, kDataBase, "IP", "");
    s.Name = readText(ini, kDataBase, "Name", "");
    s.User = readText(ini, kDataBase, "User", "");
    s.Password = readText(ini, kDataBase, "Password", "");
    s.Port = settingsPort(ini.readInt32(kDataBase, "Port", 0));
    s.Servers = ini.readString(kDataBase, "Servers", "");
    s.Default = ini.readString(kDataBase, "Default", "");
    s.SaveToDB = ini.readBool(kDataBase, "SaveToDB", s.SaveToDB);
    s.Spool = ini.readBool(kDataBase, "Spool", s.Spool);
    // Clamped to at least 1, so a SpoolLimit of 0 or -5 in the file reads as 1.
    s.SpoolLimit = std::max(1, ini.readInt32(kDataBase, "SpoolLimit", s.SpoolLimit));

    s.FullPassword = readText(ini, kAccess, "FullPassword", kBuiltInFullPassword);
    s.UserPassword = readText(ini, kAccess, "UserPassword", kBuiltInUserPassword);
    return s;
}

bool writeCollectorSettings(const std::string& path, const TCollectorSettings& settings) {
    std::string error;
    return writeCollectorSettings(path, settings, error);
}

bool writeCollectorSettings(const std::string& path, const TCollectorSettings& s, std::string& error) {
    common::IniFile ini;
    // Only a load that reports an error text aborts; a load that fails with an empty text still
    // writes from whatever the ini holds.
    if (!ini.load(path, error) && !error.empty()) {
        return false;
    }

    // Main is erased before writing, so keys left unwritten below (the geometry with Save off,
    // Project with Load off) disappear from the file. DataBase is not erased, so Servers, Default,
    // Spool and SpoolLimit keep their values from the file.
    ini.eraseSection(kMain);
    ini.writeBool(kMain, "Save", s.Save);
    if (s.Save) {
        ini.writeInt(kMain, "Left", s.Left);
        ini.writeInt(kMain, "Top", s.Top);
        ini.writeInt(kMain, "Width", s.Width);
        ini.writeInt(kMain, "Height", s.Height);
        ini.writeInt(kMain, "TreeWidth", s.TreeWidth);
    }
    ini.writeBool(kMain, "Load", s.Load);
    ini.writeBool(kMain, "AutoRun", s.Load && s.AutoRun);
    if (s.Load) {
        ini.writeString(kMain, "Project", s.Project);
    }
    ini.writeBool(kMain, "AccessOn", s.AccessOn);
    if (s.AccessOn) {
        // The value is derived from Access rather than from the AccessState field, so a reader's
        // accessLevelFor gives the same level back.
        ini.writeInt(kMain, "AccessState", s.Access == AccessLevel::Full ? kFullAccessMarker : 0);
    }
    ini.writeBool(kMain, "PictShow", s.PictShow);
    // Written only when true; since Main was erased, a false value leaves the key absent, and
    // reading then takes the struct's default. ReopenPorts below is the mirror case, written only
    // when false.
    if (s.ParallelPorts) {
        ini.writeBool(kMain, "ParallelPorts", true);
    }
    if (!s.ReopenPorts) {
        ini.writeBool(kMain, "ReopenPorts", false);
    }

    ini.writeString(kDataBase, "IP", settingsText(s.IP));
    ini.writeString(kDataBase, "Name", settingsText(s.Name));
    ini.writeString(kDataBase, "User", settingsText(s.User));
    ini.writeString(kDataBase, "Password", settingsText(s.Password));
    ini.writeInt(kDataBase, "Port", s.Port);
    ini.writeBool(kDataBase, "SaveToDB", s.SaveToDB);
    // [Mqtt] (mqtt/mqtt_settings.h, written by its own dialog) stays after the sections written here.
    if (constexpr std::string_view kMqtt = "Mqtt"; ini.hasSection(kMqtt)) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const std::string& key : ini.keys(kMqtt))
            keys.emplace_back(key, ini.value(kMqtt, key).value_or(""));
        ini.eraseSection(kMqtt);
        for (const auto& [key, value] : keys)
            ini.writeString(kMqtt, key, value);
    }

    // Narrow an existing file before the new password goes into it; a new file is made 0600.
    struct stat info {};
    // For example, mode 0644 & 077 gives 044, which is non-zero, so the file is narrowed to 0600
    // before the password is written. A failed stat (no file yet) skips this step, and save
    // creates the file with 0600.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
        error = path + ": не удалось закрыть файл от других пользователей: " + common::systemErrorText(errno);
        // Returns before the save, so the file keeps its old contents when it cannot be narrowed.
        return false;
    }
    return ini.save(path, 0600, error);
}

std::vector<std::string> serversProblems(std::string_view servers) {
    std::vector<std::string> messages;
    // One message per malformed entry, in the order parseServerList reports them; a list with no
    // bad entries gives an empty vector.
    for (const common::MalformedServerEntry& bad : common::parseServerList(servers).malformed) {
        const char* why = "";
        switch (bad.problem) {
        case common::ServerEntryProblem::NoPort:
            why = "не имеет вида адрес:порт (не указан порт)";
            break;
        case common::ServerEntryProblem::EmptyHost:
            why = "не имеет вида адрес:порт (не указан адрес)";
            break;
        case common::ServerEntryProblem::BadHost:
            why = "содержит недопустимый адрес сервера (адрес IPv6 пишется в квадратных скобках: [::1]:3306)";
            break;
        case common::ServerEntryProblem::BadPort:
            why = "содержит порт, не являющийся целым числом от 1 до 65535";
            break;
        }
        // The fixed texts are converted from UTF-8 to cp1251, while the entry's own bytes are
        // inserted as they stand in the file.
        messages.push_back(
            common::utf8ToCp1251("Ошибка в файле настроек: значение \"") + bad.entry +
            common::utf8ToCp1251(std::string("\" ключа Servers раздела DataBase ") + why + "."));
    }
    return messages;
}

PasswordMatch checkAccessPassword(const TCollectorSettings& settings, std::string_view typed) {
    // An empty entry never matches, even when a stored password is empty, so blank input cannot
    // grant access.
    if (typed.empty()) {
        return PasswordMatch::None;
    }
    // Full is compared first, so when both stored passwords are equal the result is Full.
    if (typed == settings.FullPassword) {
        return PasswordMatch::Full;
    }
    if (typed == settings.UserPassword) {
        return PasswordMatch::User;
    }
    return PasswordMatch::None;
}

std::optional<std::int64_t> parsePortCell(std::string_view text) {
    return common::parsePortCell(text);
}

std::array<std::string, 5> defaultConnectionValues(std::string_view defaultText) {
    return common::defaultConnectionValues(defaultText);
}

} // namespace brennik
