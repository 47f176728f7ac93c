/*
 * Reads and writes the [Mqtt] section of an INI file through common::IniFile. When reading, each
 * value out of range falls back to its default or limit; when writing, the section is replaced
 * whole and the file is narrowed to 0600. mqttProblem checks a record for combinations that cannot
 * publish, and parseMqttPort checks a port text.
 */
#include "mqtt/mqtt_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/connection_values.h"
#include "common/cp1251.h"
#include "common/ini_file.h"
#include "common/number_text.h"

namespace brennik::mqtt {

namespace {

constexpr std::string_view kSection = "Mqtt";

// Text keys pass through common::connectionText both when read here and when written; file paths
// are read and written without it.
std::string text(const common::IniFile& ini, std::string_view key, std::string_view def = {}) {
    return common::connectionText(ini.readString(kSection, key, def));
}

} // namespace

MqttSettings readMqttSettings(const std::string& path) {
    common::IniFile ini;
    ini.load(path);
    MqttSettings s;
    s.Enabled = ini.readBool(kSection, "Enabled", s.Enabled);
    s.Host = text(ini, "Host");
    const std::int64_t port = ini.readInt(kSection, "Port", s.Port);
    // A port outside 1..65535 falls back to the default: 70000 reads as 1883.
    s.Port = port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDefaultMqttPort;
    s.ClientId = text(ini, "ClientId");
    s.User = text(ini, "User");
    s.Password = text(ini, "Password");
    s.CAFile = ini.readString(kSection, "CAFile", "");
    s.CertFile = ini.readString(kSection, "CertFile", "");
    s.KeyFile = ini.readString(kSection, "KeyFile", "");
    // Any value other than 0 reads as 1: "QoS=2" gives 1.
    s.QoS = ini.readInt(kSection, "QoS", 1) == 0 ? 0 : 1;
    s.TopicPrefix = text(ini, "TopicPrefix", "brennik");
    s.Retain = ini.readBool(kSection, "Retain", s.Retain);
    // A limit below 1 is raised to 1: "QueueLimit=-5" gives 1.
    s.QueueLimit = std::max<std::int32_t>(1, ini.readInt32(kSection, "QueueLimit", kDefaultQueueLimit));
    return s;
}

bool writeMqttSettings(const std::string& path, const MqttSettings& s, std::string& error) {
    common::IniFile ini;
    // A failed load that leaves error empty still goes on with an empty file; one with a message
    // stops before anything is changed.
    if (!ini.load(path, error) && !error.empty())
        return false;
    // Erasing the section first keeps keys that are no longer written from lingering in it.
    ini.eraseSection(kSection);
    ini.writeBool(kSection, "Enabled", s.Enabled);
    ini.writeString(kSection, "Host", common::connectionText(s.Host));
    ini.writeInt(kSection, "Port", s.Port);
    ini.writeString(kSection, "ClientId", common::connectionText(s.ClientId));
    ini.writeString(kSection, "User", common::connectionText(s.User));
    ini.writeString(kSection, "Password", common::connectionText(s.Password));
    ini.writeString(kSection, "CAFile", s.CAFile);
    ini.writeString(kSection, "CertFile", s.CertFile);
    ini.writeString(kSection, "KeyFile", s.KeyFile);
    ini.writeInt(kSection, "QoS", s.QoS == 0 ? 0 : 1);
    ini.writeString(kSection, "TopicPrefix", common::connectionText(s.TopicPrefix));
    ini.writeBool(kSection, "Retain", s.Retain);
    // QueueLimit is written only when it differs from the default, so files using the default do
    // not carry the key.
    if (s.QueueLimit != kDefaultQueueLimit)
        ini.writeInt(kSection, "QueueLimit", std::max<std::int32_t>(1, s.QueueLimit));
    // The file holds passwords in clear: narrow an existing file first; a new one is made 0600.
    struct stat info {};
    // An existing file readable by group or others is narrowed before the password is written into
    // it; if chmod fails, nothing is saved.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
        error = path + ": не удалось закрыть файл от других пользователей: " + std::strerror(errno);
        return false;
    }
    return ini.save(path, 0600, error);
}

std::string mqttClientId(const MqttSettings& settings, std::string_view computerUtf8) {
    if (!settings.ClientId.empty())
        return common::cp1251ToUtf8(settings.ClientId);
    return "brennik-" + std::string(computerUtf8);
}

std::string mqttProblem(const MqttSettings& s) {
    if (!s.Enabled)
        return {};
    if (s.Host.empty())
        return "не указан адрес MQTT-брокера";
    // Checks run in order and the first problem found is returned: a certificate without key is
    // reported before a missing CA file.
    if (!s.CertFile.empty() && s.KeyFile.empty())
        return "указан сертификат клиента без его ключа";
    if (s.CertFile.empty() && !s.KeyFile.empty())
        return "указан ключ клиента без его сертификата";
    if (!s.CertFile.empty() && s.CAFile.empty())
        return "сертификат клиента указан без файла центров сертификации (TLS выключен)";
    return {};
}

bool parseMqttPort(std::string_view text, std::uint16_t& port) {
    const std::optional<std::int64_t> n = common::parseInteger(text);
    // "0" and "65536" are refused, and port is left untouched; "1883" sets it.
    if (!n || *n < 1 || *n > 65535)
        return false;
    port = static_cast<std::uint16_t>(*n);
    return true;
}

} // namespace brennik::mqtt
