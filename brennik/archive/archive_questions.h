// ArchiveQuestions: the texts that registration puts to the operator (cp1251 bytes; "\r" breaks
// lines), and the caption of its questions and messages.
//
// Each question names the node whose archive row differs from the configuration and asks whether
// the row is to be changed. In the first line of every question the letter between the first word
// and the following word is the Latin c, and two blanks follow the colon. Numbers are decimal.
#pragma once

#include <string>

namespace brennik {

class TNet;
class TCOM;
class TDev;
class TChan;

// "Brennik v1.32": the caption of the questions and of the database error message.
inline constexpr const char* kArchiveCaption = "Brennik v1.32";

// The computer row has another IP address (names the computer and its mask).
std::string computerIpQuestion(const TNet& computer);
// The computer row has another subnet mask (names the computer and its IP address).
std::string computerMaskQuestion(const TNet& computer);
// The port row has another type.
std::string portTypeQuestion(const TCOM& port);
// The port settings row has another baud rate.
std::string portBaudRateQuestion(const TCOM& port);
// The device row has another name (names the device's type, address and port).
std::string deviceNameQuestion(const TDev& device);
// The device row has another type (names the device's name, address and port).
std::string deviceTypeQuestion(const TDev& device);
// The channel row has another name (names the channel number and its device).
std::string channelNameQuestion(const TChan& channel, const TDev& device);

// "Ошибка работы с базой данных!\r" followed by the error's text.
std::string databaseErrorMessage(const std::string& errorText);

} // namespace brennik
