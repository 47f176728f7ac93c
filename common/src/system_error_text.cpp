/*
 * Turns an errno value into a Russian message for an operator. A fixed table of 26 file, folder,
 * device and connection errors is scanned in order. Any other number gets a generic prefix, the
 * number, and the standard library's generic-category text in brackets.
 */
#include "common/system_error_text.h"

#include <cerrno>
#include <system_error>

namespace common {

namespace {

// Pairs one errno value with its message; the message is a string literal that the caller receives
// as a new std::string.
struct ErrorText {
    int number;
    const char* text;
};

// The errors an operator meets with files, folders and devices.
constexpr ErrorText kTexts[] = {
    {EPERM, "операция не разрешена"},
    {ENOENT, "нет такого файла или папки"},
    {EIO, "ошибка ввода-вывода"},
    {ENXIO, "нет такого устройства или адреса"},
    {ENOMEM, "недостаточно памяти"},
    {EACCES, "доступ запрещён"},
    {EBUSY, "устройство или файл занято"},
    {EEXIST, "файл уже существует"},
    {EXDEV, "файл нельзя перенести на другую файловую систему"},
    {ENODEV, "нет такого устройства"},
    {ENOTDIR, "часть пути не является папкой"},
    {EISDIR, "это папка, а не файл"},
    {EINVAL, "недопустимый аргумент"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EMFILE, "открыто слишком много файлов"},
    {ETXTBSY, "файл занят"},
    {EFBIG, "файл слишком велик"},
    {ENOSPC, "на диске нет места"},
    {EROFS, "файловая система доступна только для чтения"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOTEMPTY, "папка не пуста"},
    {ELOOP, "слишком много символических ссылок в пути"},
    {EAGAIN, "ресурс временно недоступен"},
    {ETIMEDOUT, "время ожидания истекло"},
    {ECONNREFUSED, "в соединении отказано"},
    {EDQUOT, "превышена дисковая квота"},
};

} // namespace

std::string systemErrorText(int errorNumber) {
    // Linear scan where the first match wins; for 9999, absent from the table, the result holds
    // 9999 and the generic-category message for it.
    for (const ErrorText& e : kTexts)
        if (e.number == errorNumber)
            return e.text;
    // The system's own text (thread-safe, unlike strerror) and the number.
    return "системная ошибка " + std::to_string(errorNumber) + " (" +
           std::error_code(errorNumber, std::generic_category()).message() + ")";
}

} // namespace common
