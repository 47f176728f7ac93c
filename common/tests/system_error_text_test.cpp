// The operator's texts of system errors: our own Russian texts for the common numbers, the
// system's text with the number for the others.
#include "common/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

// Whether `text` holds a Latin letter (an English system text that slipped through).
bool hasLatin(const std::string& text) {
    for (unsigned char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

TEST(SystemErrorText, CommonFileAndDeviceErrorsHaveRussianTexts) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {EACCES, "доступ запрещён"},
        {ENOENT, "нет такого файла или папки"},
        {EPERM, "операция не разрешена"},
        {EROFS, "файловая система доступна только для чтения"},
        {ENOSPC, "на диске нет места"},
        {EISDIR, "это папка, а не файл"},
        {ENOTDIR, "часть пути не является папкой"},
        {EBUSY, "устройство или файл занято"},
        {EIO, "ошибка ввода-вывода"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::systemErrorText(c.number), c.text) << c.number;
    // Every number up to ELOOP that has a text of its own has a Russian one.
    for (int number = 1; number <= ELOOP; ++number) {
        const std::string text = common::systemErrorText(number);
        if (text.rfind("системная ошибка", 0) != 0) {
            EXPECT_FALSE(hasLatin(text)) << number << ": " << text;
            EXPECT_NE(text.back(), '.');
        }
    }
}

TEST(SystemErrorText, AnyOtherNumberGivesTheSystemsTextAndTheNumber) {
    const int number = EPROTONOSUPPORT;
    const std::string system = std::error_code(number, std::generic_category()).message();
    EXPECT_EQ(common::systemErrorText(number),
              "системная ошибка " + std::to_string(number) + " (" + system + ")");
    EXPECT_EQ(common::systemErrorText(99999).rfind("системная ошибка 99999 (", 0), 0u);
}

} // namespace
