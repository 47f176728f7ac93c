// Texts across the UI boundary: the model keeps code page 1251 bytes, Qt widgets show QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "common/cp1251.h"

namespace common::qt {

// A cp1251 text for a widget; "\r\n" and a lone "\r" become line breaks.
inline QString fromCp(std::string_view cp1251) {
    QString s = QString::fromStdString(common::cp1251ToUtf8(cp1251));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A widget's text for the model (characters without a cp1251 form become '?').
inline std::string toCp(const QString& text) {
    return common::utf8ToCp1251(text.toStdString());
}

// A UTF-8 literal of the source as the cp1251 bytes the model keeps.
inline std::string cp(std::string_view utf8) {
    return common::utf8ToCp1251(utf8);
}

} // namespace common::qt
