// ascii_u: the device catalogue - 32 rows, command profiles C0-C5, error tables E1-E10.
// Texts are code page 1251 bytes written as escapes; the comment after each gives it in UTF-8.
#include "ascii_u.h"

#include <initializer_list>

namespace zavrel {
namespace {

// One group of command numbers that share one request kind and one answer kind. It is only read by
// make_profile, which fans the group out into per-command entries.
struct Kinds {
    std::initializer_list<int> commands;
    RequestKind request;
    AnswerKind answer;
};

CommandProfile make_profile(std::initializer_list<Kinds> groups) {
    CommandProfile profile;
    for (const Kinds& group : groups) {
        for (int command : group.commands) {
            // The bit is what tells a type whether it accepts the command; the kinds entry alone
            // does not.
            profile.commands.set(static_cast<std::size_t>(command));
            profile.kinds[static_cast<std::size_t>(command)] = CommandKind{group.request, group.answer};
        }
    }
    return profile;
}

// Builds the profile used only by the catalogue's type 0 row ("Unknown device"). It accepts every
// command number, unlike the listed profiles c1 to c5, which accept only the commands named in
// Tables.
CommandProfile make_profile_c0() {
    CommandProfile profile;
    // set() with no argument marks every bit, so no command is refused for this profile.
    profile.commands.set();
    // Command 0 carries no request data and expects answer data. The device search sends command 0
    // with type 0, so this entry governs every probe the search makes.
    profile.kinds[0] = CommandKind{rkNoData, akData};
    profile.kinds[1] = CommandKind{rkData, akData};
    // Commands 2..255 may carry data or not, and their answers are taken from any address. For
    // example, command 7 sent to address 5 still gives answer data when the reply names address 9.
    for (std::size_t command = 2; command < 256; ++command)
        profile.kinds[command] = CommandKind{rkOptionalData, akDataAnyAddress};
    return profile;
}

// One row of an error table: a device error number and its code page 1251 text.
struct ErrorText {
    int number;
    const char* text;
};

// clang-format off
constexpr ErrorText kE1[] = {
    {0, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
    {1, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
    {2, "\xC2\xF5\xEE\xE4\xED\xEE\xE9 \xF1\xE8\xE3\xED\xE0\xEB \xEF\xF0\xE5\xE2\xFB\xF8\xE0\xE5\xF2 \xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE \xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF3\xF0\xEE\xE2\xE5\xED\xFC"}, // Входной сигнал превышает максимально допустимый уровень
    {3, "\xCD\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xFE\xF9\xE8\xE9 \xED\xEE\xEC\xE5\xF0 \xEA\xE0\xED\xE0\xEB\xE0"}, // Не существующий номер канала
};
// kE2 and kE4 skip numbers (for example, kE2 has no 4 or 5). Numbers absent from a table stay
// unknown to it.
constexpr ErrorText kE2[] = {
    {0, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
    {1, "\xCE\xE1\xF0\xFB\xE2 \xE2 \xF6\xE5\xEF\xE8 \xE4\xE0\xF2\xF7\xE8\xEA\xE0"}, // Обрыв в цепи датчика
    {2, "\xC2\xF5\xEE\xE4\xED\xEE\xE9 \xF1\xE8\xE3\xED\xE0\xEB \xEF\xF0\xE5\xE2\xFB\xF8\xE0\xE5\xF2 \xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE \xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF3\xF0\xEE\xE2\xE5\xED\xFC(\xEF\xE5\xF0\xE5\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5)"}, // Входной сигнал превышает максимально допустимый уровень(переполнение)
    {3, "\xCD\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xFE\xF9\xE8\xE9 \xED\xEE\xEC\xE5\xF0 \xEA\xE0\xED\xE0\xEB\xE0"}, // Не существующий номер канала
    {6, "\xC8\xE7\xEC\xE5\xF0\xFF\xE5\xEC\xFB\xE5 \xE4\xE0\xED\xED\xFB\xE5 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xED\xFB(\xED\xE0\xEF\xF0\xE8\xEC\xE5\xF0, \xF1\xF0\xE0\xE7\xF3 \xEF\xEE\xF1\xEB\xE5 \xE2\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEF\xF0\xE8\xE1\xEE\xF0\xE0)"}, // Измеряемые данные недоступны(например, сразу после включения прибора)
};
constexpr ErrorText kE3[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
    {1, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
    {2, "\xCF\xE5\xF0\xE5\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5"}, // Переполнение
    {3, "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC\xED\xE0\xFF \xF1\xF3\xEC\xEC\xE0 \xEF\xF0\xE8 \xF7\xF2\xE5\xED\xE8\xE8 \xF7\xE8\xF1\xE5\xEB \xE8\xE7 eeprom"}, // Неверная контрольная сумма при чтении чисел из eeprom
    {4, "\xCF\xEE\xEB\xF3\xF7\xE5\xED\xE0 \xED\xE5\xE2\xE5\xF0\xED\xE0\xFF \xEA\xEE\xEC\xE0\xED\xE4\xE0"}, // Получена неверная команда
};
// kE4 feeds two tables: e4 as it stands, and e6 with number 9 left out by make_errors.
constexpr ErrorText kE4[] = {
    {0, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
    {1, "\xCF\xE5\xF0\xE5\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 \xC0\xD6\xCF (\xE2\xED\xE8\xE7) \xE8\xEB\xE8 \xEE\xE1\xF0\xFB\xE2 \xE4\xE0\xF2\xF7\xE8\xEA\xE0"}, // Переполнение АЦП (вниз) или обрыв датчика
    {3, "\xCD\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xFE\xF9\xE8\xE9 \xED\xEE\xEC\xE5\xF0 \xEA\xE0\xED\xE0\xEB\xE0"}, // Не существующий номер канала
    {6, "\xC8\xE7\xEC\xE5\xF0\xFF\xE5\xEC\xFB\xE5 \xE4\xE0\xED\xED\xFB\xE5 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xED\xFB (\xED\xE0\xEF\xF0\xE8\xEC\xE5\xF0, \xF1\xF0\xE0\xE7\xF3 \xEF\xEE\xF1\xEB\xE5 \xE2\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEF\xF0\xE8\xE1\xEE\xF0\xE0)"}, // Измеряемые данные недоступны (например, сразу после включения прибора)
    {8, "\xCF\xE5\xF0\xE5\xEF\xEE\xEB\xED\xE5\xED\xE8\xE5 \xC0\xD6\xCF (\xE2\xE2\xE5\xF0\xF5)"}, // Переполнение АЦП (вверх)
    {9, "\xCF\xF0\xE8\xE1\xEE\xF0 \xED\xE5\xE8\xF1\xEF\xF0\xE0\xE2\xE5\xED \xE8 \xF2\xF0\xE5\xE1\xF3\xE5\xF2 \xF0\xE5\xEC\xEE\xED\xF2\xE0"}, // Прибор неисправен и требует ремонта
};
constexpr ErrorText kE5[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
    {17, "\xCD\xE5\xEE\xEF\xEE\xE7\xED\xE0\xED\xED\xE0\xFF \xEA\xEE\xEC\xE0\xED\xE4\xE0"}, // Неопознанная команда
    {18, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF \xE4\xE0\xED\xED\xFB\xF5 \xEA\xEE\xEC\xE0\xED\xE4\xFB"}, // Неверный тип данных команды
    {19, "\xCF\xF0\xE5\xE2\xFB\xF8\xE5\xED\xE8\xE5 \xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE\xE3\xEE \xE0\xE4\xF0\xE5\xF1\xE0 EEPROM"}, // Превышение максимального адреса EEPROM
    {20, "\xCE\xF8\xE8\xE1\xEA\xE0 EEPROM"}, // Ошибка EEPROM
    {21, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC\xED\xEE\xE9 \xF1\xF3\xEC\xEC\xFB EEPROM"}, // Ошибка контрольной суммы EEPROM
    {22, "\xCF\xF0\xE5\xE2\xFB\xF8\xE5\xED\xE8\xE5 \xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE\xE3\xEE \xE0\xE4\xF0\xE5\xF1\xE0 \xE7\xED\xE0\xEA\xEE\xEC\xE5\xF1\xF2\xE0 \xE8\xED\xE4\xE8\xEA\xE0\xF2\xEE\xF0\xE0"}, // Превышение максимального адреса знакоместа индикатора
    {23, "\xC4\xEE\xF1\xF2\xF3\xEF \xEA EEPROM \xE7\xE0\xEF\xF0\xE5\xF9\xE5\xED"}, // Доступ к EEPROM запрещен
    {49, "\xCE\xE1\xF0\xFB\xE2 \xE4\xE0\xF2\xF7\xE8\xEA\xE0"}, // Обрыв датчика
    {50, "\xC0\xD6\xCF \xED\xE5 \xE3\xEE\xF2\xEE\xE2. \xCF\xF0\xEE\xF8\xEB\xEE \xED\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xE2\xF0\xE5\xEC\xE5\xED\xE8 \xEE\xF2 \xEC\xEE\xEC\xE5\xED\xF2\xE0 \xE2\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xE8\xEB\xE8 \xE8\xE7\xEC\xE5\xED\xE5\xED\xE8\xFF \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2 \xC0\xD6\xCF"}, // АЦП не готов. Прошло недостаточно времени от момента включения или изменения параметров АЦП
    {51, "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xF3 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED\xE0"}, // Выход за границу диапазона
    {52, "\xCE\xF8\xE8\xE1\xEA\xE0 \xC0\xD6\xCF \xEF\xEE \xF2\xE0\xE9\xEC\xE0\xF3\xF2\xF3"}, // Ошибка АЦП по таймауту
    {53, "\xC0\xD6\xCF \xF1\xEE\xEE\xE1\xF9\xE0\xE5\xF2 \xEE\xE1 \xEE\xF8\xE8\xE1\xEA\xE5 EEPROM"}, // АЦП сообщает об ошибке EEPROM
};
// kE7 knows only number 0, so a "$3" from a row using e7 falls under a number the table does not
// know.
constexpr ErrorText kE7[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
};
constexpr ErrorText kE8[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
    {21, "\xCD\xE5\xEE\xEF\xEE\xE7\xED\xE0\xED\xED\xE0\xFF \xEA\xEE\xEC\xE0\xED\xE4\xE0"}, // Неопознанная команда
    {22, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF \xE4\xE0\xED\xED\xFB\xF5 \xEA\xEE\xEC\xE0\xED\xE4\xFB"}, // Неверный тип данных команды
    {23, "\xCF\xF0\xE5\xE2\xFB\xF8\xE5\xED\xE8\xE5 \xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xEE\xE3\xEE \xE0\xE4\xF0\xE5\xF1\xE0"}, // Превышение максимального адреса
    {24, "\xCE\xF8\xE8\xE1\xEA\xE0 EEPROM \xEF\xF0\xE8\xE1\xEE\xF0\xE0"}, // Ошибка EEPROM прибора
};
constexpr ErrorText kE9[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
    {3, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB \xEA\xEE\xEC\xE0\xED\xE4\xFB"}, // Неверные параметры команды
};
constexpr ErrorText kE10[] = {
    {0, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"}, // Ошибок нет
    {1, "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0"}, // Команда не найдена
    {2, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xEA\xEE\xEC\xE0\xED\xE4\xFB"}, // Неверный формат команды
    {3, "\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED"}, // Параметр не найден
    {4, "\xCD\xE0\xF0\xF3\xF8\xE5\xED\xE8\xE5 \xEF\xF0\xE0\xE2 \xE4\xEE\xF1\xF2\xF3\xEF\xE0"}, // Нарушение прав доступа
    {5, "\xCE\xF8\xE8\xE1\xEA\xE0 \xF7\xF2\xE5\xED\xE8\xFF"}, // Ошибка чтения
    {6, "\xC2\xFB\xF5\xEE\xE4 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xF3 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED\xE0"}, // Выход параметра за границу диапазона
    {7, "\xD4\xE0\xE9\xEB \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED"}, // Файл не найден
    {8, "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8"}, // Не хватает памяти
    {9, "\xCD\xE5\xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 \xF4\xE0\xE9\xEB\xE0"}, // Недопустимый идентификатор файла
    {10, "\xCE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2 \xEC\xE5\xF1\xF2\xEE \xED\xE0 \xF4\xE8\xE7\xE8\xF7\xE5\xF1\xEA\xEE\xEC \xED\xEE\xF1\xE8\xF2\xE5\xEB\xE5"}, // Отсутствует место на физическом носителе
    {11, "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xFB\xE9 \xE0\xF0\xE3\xF3\xEC\xE5\xED\xF2"}, // Ошибочный аргумент
};
// clang-format on

template <std::size_t N> ErrorTable make_errors(const ErrorText (&entries)[N], int except = -1) {
    // Copies the entries into a bitset of known numbers and a text array indexed by number. For
    // example, kE2 marks 0, 1, 2, 3 and 6. When a number appears twice, the later text wins.
    ErrorTable table;
    for (const ErrorText& entry : entries) {
        // The default except of -1 matches no entry because every number is non-negative. Only an
        // explicit argument, such as 9 for e6, drops an entry.
        if (entry.number == except)
            continue;
        table.known.set(static_cast<std::size_t>(entry.number));
        table.texts[static_cast<std::size_t>(entry.number)] = entry.text;
    }
    return table;
}

// Every profile and error table is built once here. Catalogue rows keep pointers into this object,
// so it must live as long as the catalogue does, which the static in tables() provides.
struct Tables {
    CommandProfile c0 = make_profile_c0();
    // c1 accepts only commands 0 and 1, with 1 sending data and both expecting answer data.
    CommandProfile c1 = make_profile({{{0}, rkNoData, akData}, {{1}, rkData, akData}});
    // In c2, commands 1, 3, 5, 7, 9 and 10 expect answer data. Commands 2, 4, 6, 8 and 11 expect
    // an acknowledgement, which by the header's rule succeeds when its data holds "$0".
    CommandProfile c2 = make_profile(
        {{{0}, rkNoData, akData}, {{1, 3, 5, 7, 9, 10}, rkData, akData}, {{2, 4, 6, 8, 11}, rkData, akAck}});
    CommandProfile c3 = make_profile({{{0}, rkNoData, akData}, {{1, 6}, rkData, akData}});
    // In c4, commands 11, 13, 14 and 255 send no data yet expect an acknowledgement. Commands 0, 3
    // and 6 send no data and expect answer data.
    CommandProfile c4 = make_profile({{{0, 3, 6}, rkNoData, akData},
                                      {{1}, rkData, akData},
                                      {{2, 4, 5, 7, 8, 9}, rkData, akAck},
                                      {{11, 13, 14, 255}, rkNoData, akAck}});
    // c5 is used only by type 13. It differs from c4 in accepting 7, 10 and 254 and in having no
    // 11, 13 or 14.
    CommandProfile c5 = make_profile({{{0, 3, 7, 254}, rkNoData, akData},
                                      {{1, 8}, rkData, akData},
                                      {{2, 4, 5, 6, 9, 10}, rkData, akAck},
                                      {{255}, rkNoData, akAck}});
    // An empty table that knows no number, used only by the type 0 row.
    ErrorTable none;
    ErrorTable e1 = make_errors(kE1);
    ErrorTable e2 = make_errors(kE2);
    ErrorTable e3 = make_errors(kE3);
    ErrorTable e4 = make_errors(kE4);
    ErrorTable e5 = make_errors(kE5);
    ErrorTable e6 = make_errors(kE4, 9); // E6 is E4 without number 9
    ErrorTable e7 = make_errors(kE7);
    ErrorTable e8 = make_errors(kE8);
    ErrorTable e9 = make_errors(kE9);
    ErrorTable e10 = make_errors(kE10);
};

// A function-local static is built on the first call only, and C++ guarantees that first
// construction happens once even when several threads call at the same moment. This fits the
// header's rule that functions without a handle may run concurrently.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

// Builds one bracketed group per channel from first through last. For example, (1, 3) gives
// "[1][2][3]", and first greater than last gives "". Type 10 uses (0, 127): 10 groups of 3
// characters, 90 of 4 and 28 of 5 make 530 characters.
std::string single_groups(int first, int last) {
    std::string text;
    for (int channel = first; channel <= last; ++channel)
        text += "[" + std::to_string(channel) + "]";
    return text;
}

// Rows appear in the order of the braced list, which is the catalogue order that all_device_names
// reports. Type codes are not contiguous: 14, 24, 26, 29, 34 and others have no row. Counting the
// rows gives 32, matching the header's catalogue size.
std::array<DeviceInfo, kCatalogueSize> build_catalogue() {
    // Rows store addresses of members of t. These stay valid because tables() returns a static
    // object.
    const Tables& t = tables();
    // Channels 1..30 in six groups of five, each group stepping by 6: group k holds k, k+6, k+12,
    // k+18, k+24. Shared by types 11, 20 and 31.
    const std::string zf78 =
        "[1,7,13,19,25][2,8,14,20,26][3,9,15,21,27][4,10,16,22,28][5,11,17,23,29][6,12,18,24,30]";
    // Channels 1..15 in three groups of five, stepping by 3. Shared by types 7, 22 and 32.
    const std::string zf65 = "[1,4,7,10,13][2,5,8,11,14][3,6,9,12,15]";
    // clang-format off
    return {{
        { 0, "Unknown device", 1200,   0,  0, "",                                                    &t.c0, &t.none},
        { 1, "HV 860",          400,   8,  8, "[0,8][1,9][2,10][3,11][4,12][5,13][6,14][7,15]",      &t.c1, &t.e1},
        { 2, "HV 861",          400,   4,  8, "[0,4,8][1,5,9][2,6,10][3,7,11]",                      &t.c1, &t.e1},
        { 3, "NG 5846 Q",       400,   1,  2, "[0,1,2]",                                             &t.c1, &t.e2},
        { 4, "NG 5846W",        400,   1,  2, "[0,1,2]",                                             &t.c1, &t.e2},
        { 5, "NG 5846F",        400,   1,  2, "[0,1,2]",                                             &t.c1, &t.e2},
        { 6, "HV 864",          400,   8,  0, "[0][1][2][3][4][5][6][7][8]",                         &t.c1, &t.e1},
        { 7, "ZF 65G",          400,   3, 12, zf65,                                                  &t.c2, &t.e3},
        { 8, "HV 846",          400,   6, 12, "[0,8,16][1,9,17][2,10,18][3,11,19][4,12,20][5,13,21]", &t.c3, &t.e4},
        { 9, "NG 6481(67)",     150,   1,  3, "[0,1,2,3]",                                           &t.c4, &t.e5},
        {10, "NGW-3817",        400, 128,  0, single_groups(0, 127),                                 &t.c3, &t.e6},
        {11, "ZF 78G",          400,   6, 24, zf78,                                                  &t.c2, &t.e3},
        {12, "BJ-26",           400,   1,  0, "[0]",                                                 &t.c1, &t.e7},
        {13, "WQ-5",           1200,   3,  0, "[0][1][2]",                                           &t.c5, &t.e8},
        {15, "GZ-5711",        2000,   3,  0, "[1][2][3]",                                           &t.c2, &t.e3},
        {16, "HV 869",          400,   8,  0, "[1][2][3][4][5][6][7][8]",                            &t.c1, &t.e7},
        {17, "HV 847(6)",       400,   8,  0, "[1][2][3][4][5][6][7][8]",                            &t.c1, &t.e7},
        {18, "NG 5846W/B",      400,   1,  2, "[0,1,2]",                                             &t.c1, &t.e7},
        {19, "NG 5846F/B",      400,   1,  2, "[0,1,2]",                                             &t.c1, &t.e7},
        {20, "ZF 78GB",         400,   6, 24, zf78,                                                  &t.c2, &t.e3},
        {21, "GZ-571",         2000,   3,  0, "[1][2][3]",                                           &t.c2, &t.e3},
        {22, "ZF 65GB/2",       400,   3, 12, zf65,                                                  &t.c2, &t.e3},
        {23, "ZF 65GB/7",       400,   1,  4, "[1,2,3,4,5]",                                         &t.c2, &t.e3},
        {25, "JW-17",           600,   1,  0, "[1]",                                                 &t.c1, &t.e7},
        {27, "HV 846B",         400,   1,  0, "[1]",                                                 &t.c1, &t.e7},
        {28, "FN 2486/H5",      400,   1,  0, "[1]",                                                 &t.c4, &t.e5},
        {30, "FN 2486/H7",     1200,   1,  0, "[1]",                                                 &t.c1, &t.e7},
        {31, "ZF 78GW",         400,   6, 24, zf78,                                                  &t.c2, &t.e3},
        {32, "ZF 65GW/2",       400,   3, 12, zf65,                                                  &t.c2, &t.e3},
        {33, "ZF 65GW/7",       400,   1,  4, "[1,2,3,4,5]",                                         &t.c2, &t.e3},
        {42, "ZF 83",           400,   6, 12, "[0][1][2][3][4][5]",                                  &t.c1, &t.e9},
        {46, "ZF 73",          1000,  12, 24, "[0][1][2][3][4][5][6][7][8][9][10][11]",              &t.c1, &t.e10},
    }};
    // clang-format on
}

} // namespace

// The rows are built on the first call and kept for the life of the process. Pointers returned by
// find_device and find_device_by_name therefore never dangle.
const std::array<DeviceInfo, kCatalogueSize>& catalogue() {
    static const std::array<DeviceInfo, kCatalogueSize> rows = build_catalogue();
    return rows;
}

// Linear search over the 32 rows and the first row with an equal code wins. A code with no row,
// such as 14, gives nullptr, which the header maps to -17. The uint16_t parameter keeps only the
// low 16 bits of a wider type value.
const DeviceInfo* find_device(uint16_t type_code) {
    for (const DeviceInfo& row : catalogue()) {
        if (row.type_code == type_code)
            return &row;
    }
    return nullptr;
}

// Matches the whole name byte for byte, so case and blanks count. "HV 860" finds type 1, while "hv
// 860" and "HV 860 " find nothing and give nullptr.
const DeviceInfo* find_device_by_name(std::string_view name) {
    for (const DeviceInfo& row : catalogue()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// Joins every name in catalogue order, each followed by ';', the last one included. The text
// therefore begins "Unknown device;HV 860;HV 861;" and ends with "ZF 73;".
std::string all_device_names() {
    std::string names;
    for (const DeviceInfo& row : catalogue()) {
        names += row.name;
        names += ';';
    }
    return names;
}

} // namespace zavrel
