// systemErrorText: the reason a file or a device could not be used, in the operator's language.
//
// The programs speak Russian, but the system's own texts (strerror) follow the process's locale and
// are English on most servers. The common errors of file and device work have texts of our own;
// any other number gives the system's text with the number, so nothing is lost. Texts are UTF-8,
// start with a small letter and end without a full stop, so they follow a colon in a message:
// "Проект не сохранен: ...: доступ запрещён". Safe on any thread.
#pragma once

#include <string>

namespace common {

// The text of `errorNumber` (an errno value).
std::string systemErrorText(int errorNumber);

} // namespace common
