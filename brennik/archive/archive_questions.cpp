#include "archive/archive_questions.h"

#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/net_u.h"

namespace brennik {

namespace {

// The parts of the questions, cp1251. The "c" after the first word of each head is the Latin c.

// "Компьютер c заданными настройками:  \rкомпьютер: "
constexpr const char* kComputerHead =
    "\xCA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0 c \xE7\xE0\xE4\xE0\xED\xED\xFB\xEC\xE8 "
    "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8:  "
    "\r\xEA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0: ";
// "Порт c заданными настройками:  \rпорт: "
constexpr const char* kPortHead = "\xCF\xEE\xF0\xF2 c \xE7\xE0\xE4\xE0\xED\xED\xFB\xEC\xE8 "
                                  "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8:  \r\xEF\xEE\xF0\xF2: ";
// "Прибор c заданными настройками:  \rтип: "
constexpr const char* kDeviceTypeHead = "\xCF\xF0\xE8\xE1\xEE\xF0 c \xE7\xE0\xE4\xE0\xED\xED\xFB\xEC\xE8 "
                                        "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8:  \r\xF2\xE8\xEF: ";
// "Прибор c заданными настройками:  \rприбор: "
constexpr const char* kDeviceNameHead =
    "\xCF\xF0\xE8\xE1\xEE\xF0 c \xE7\xE0\xE4\xE0\xED\xED\xFB\xEC\xE8 "
    "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8:  \r\xEF\xF0\xE8\xE1\xEE\xF0: ";
// "Канал c заданными настройками:  \rадрес: "
constexpr const char* kChannelHead =
    "\xCA\xE0\xED\xE0\xEB c \xE7\xE0\xE4\xE0\xED\xED\xFB\xEC\xE8 "
    "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8:  \r\xE0\xE4\xF0\xE5\xF1: ";

// "маска подсети: "
constexpr const char* kMask = "\xEC\xE0\xF1\xEA\xE0 \xEF\xEE\xE4\xF1\xE5\xF2\xE8: ";
// "IP-адрес: "
constexpr const char* kIp = "IP-\xE0\xE4\xF0\xE5\xF1: ";
// "адрес: "
constexpr const char* kAddress = "\xE0\xE4\xF0\xE5\xF1: ";
// "порт: "
constexpr const char* kPort = "\xEF\xEE\xF0\xF2: ";
// "тип: "
constexpr const char* kType = "\xF2\xE8\xEF: ";
// "прибор: "
constexpr const char* kDevice = "\xEF\xF0\xE8\xE1\xEE\xF0: ";

// "уже зарегистрирован в базе данных " - the start of every reason below
#define ALREADY                                                                                              \
    "\xF3\xE6\xE5 \xE7\xE0\xF0\xE5\xE3\xE8\xF1\xF2\xF0\xE8\xF0\xEE\xE2\xE0\xED \xE2 \xE1\xE0\xE7\xE5 "       \
    "\xE4\xE0\xED\xED\xFB\xF5 "
// "... с другим IP-адресом. "
constexpr const char* kOtherIp = ALREADY "\xF1 \xE4\xF0\xF3\xE3\xE8\xEC IP-\xE0\xE4\xF0\xE5\xF1\xEE\xEC. ";
// "... с другой маской подсети. "
constexpr const char* kOtherMask = ALREADY "\xF1 \xE4\xF0\xF3\xE3\xEE\xE9 \xEC\xE0\xF1\xEA\xEE\xE9 "
                                           "\xEF\xEE\xE4\xF1\xE5\xF2\xE8. ";
// "... с другим типом. "
constexpr const char* kOtherType = ALREADY "\xF1 \xE4\xF0\xF3\xE3\xE8\xEC \xF2\xE8\xEF\xEE\xEC. ";
// "... с другой скоростью обмена. "
constexpr const char* kOtherBaudRate =
    ALREADY "\xF1 \xE4\xF0\xF3\xE3\xEE\xE9 "
            "\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC\xFE \xEE\xE1\xEC\xE5\xED\xE0. ";
// "... под другим именем. "
constexpr const char* kOtherName = ALREADY "\xEF\xEE\xE4 \xE4\xF0\xF3\xE3\xE8\xEC \xE8\xEC\xE5\xED\xE5\xEC. ";
#undef ALREADY

// "Заменить " - the start of every proposal below, which ends with " в базе данных?"
#define REPLACE "\xC7\xE0\xEC\xE5\xED\xE8\xF2\xFC "
#define IN_DATABASE " \xE2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5?"
// "Заменить IP-адрес компьютера в базе данных?"
constexpr const char* kReplaceIp =
    REPLACE "IP-\xE0\xE4\xF0\xE5\xF1 \xEA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0\xE0" IN_DATABASE;
// "Заменить маску подсети компьютера в базе данных?"
constexpr const char* kReplaceMask = REPLACE "\xEC\xE0\xF1\xEA\xF3 \xEF\xEE\xE4\xF1\xE5\xF2\xE8 "
                                             "\xEA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0\xE0" IN_DATABASE;
// "Заменить тип порта в базе данных?"
constexpr const char* kReplacePortType = REPLACE "\xF2\xE8\xEF \xEF\xEE\xF0\xF2\xE0" IN_DATABASE;
// "Заменить скорость обмена порта в базе данных?"
constexpr const char* kReplaceBaudRate = REPLACE "\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC \xEE\xE1\xEC\xE5\xED\xE0 "
                                                 "\xEF\xEE\xF0\xF2\xE0" IN_DATABASE;
// "Заменить имя прибора в базе данных?"
constexpr const char* kReplaceDeviceName = REPLACE "\xE8\xEC\xFF \xEF\xF0\xE8\xE1\xEE\xF0\xE0" IN_DATABASE;
// "Заменить тип прибора в базе данных?"
constexpr const char* kReplaceDeviceType = REPLACE "\xF2\xE8\xEF \xEF\xF0\xE8\xE1\xEE\xF0\xE0" IN_DATABASE;
// "Заменить имя канала в базе данных?"
constexpr const char* kReplaceChannelName = REPLACE "\xE8\xEC\xFF \xEA\xE0\xED\xE0\xEB\xE0" IN_DATABASE;
#undef REPLACE
#undef IN_DATABASE

// "Ошибка работы с базой данных!\r"
constexpr const char* kDatabaseError = "\xCE\xF8\xE8\xE1\xEA\xE0 \xF0\xE0\xE1\xEE\xF2\xFB \xF1 "
                                       "\xE1\xE0\xE7\xEE\xE9 \xE4\xE0\xED\xED\xFB\xF5!\r";

std::string dec(long long n) {
    return std::to_string(n);
}

} // namespace

std::string computerIpQuestion(const TNet& computer) {
    return std::string(kComputerHead) + computer.Name.str() + "\r" + kMask + computer.Mask.str() + "\r" +
           kOtherIp + "\r" + kReplaceIp;
}

std::string computerMaskQuestion(const TNet& computer) {
    return std::string(kComputerHead) + computer.Name.str() + "\r" + kIp + computer.IP.str() + "\r" +
           kOtherMask + "\r" + kReplaceMask;
}

std::string portTypeQuestion(const TCOM& port) {
    return std::string(kPortHead) + port.PortName.str() + "\r" + kOtherType + "\r" + kReplacePortType;
}

std::string portBaudRateQuestion(const TCOM& port) {
    return std::string(kPortHead) + port.PortName.str() + "\r" + kOtherBaudRate + "\r" + kReplaceBaudRate;
}

std::string deviceNameQuestion(const TDev& device) {
    return std::string(kDeviceTypeHead) + dec(device.DeviceType) + ", " + kAddress + dec(device.Address) +
           ", " + kPort + device.PortName.str() + "\r" + kOtherName + "\r" + kReplaceDeviceName;
}

std::string deviceTypeQuestion(const TDev& device) {
    return std::string(kDeviceNameHead) + device.Name.str() + ", " + kAddress + dec(device.Address) + ", " +
           kPort + device.PortName.str() + "\r" + kOtherType + "\r" + kReplaceDeviceType;
}

std::string channelNameQuestion(const TChan& channel, const TDev& device) {
    return std::string(kChannelHead) + dec(channel.Number) + ", " + kDevice + device.Name.str() + " (" +
           kType + dec(device.DeviceType) + ", " + kAddress + dec(device.Address) + "), " + kPort +
           device.PortName.str() + "\r" + kOtherName + "\r" + kReplaceChannelName;
}

std::string databaseErrorMessage(const std::string& errorText) {
    return kDatabaseError + errorText;
}

} // namespace brennik
