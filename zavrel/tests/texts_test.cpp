// Result texts, device error texts and EX_ConvertDeviceError (and the catalogue's error tables),
// through the exported C functions.
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <map>

using zt::cp1251;
using zt::TextBuffer;

namespace {

// Asks for the text of one code in a default-size buffer. A return other than 0 is recorded as a
// non-fatal failure, and the text is returned either way.
std::string error_info(uint32_t type, int32_t code) {
    TextBuffer text;
    EXPECT_EQ(EX_GetExtendedErrorInfo(type, code, text.out()), 0);
    return text.str();
}

struct CodeCase {
    int32_t code;
    const char* utf8;
};

// Codes 0 to -22 and -99 each have their own text. Every other entry expects the same generic
// text, including positive codes, INT32_MIN and -1226 just past the device range.
const CodeCase kCodeTexts[] = {
    {0, "Ok"},
    {-1, "Error"},
    {-2, "Ошибка в параметрах вызываемой функции"},
    {-3, "COM-порт уже открыт"},
    {-4, "COM-порт отсутствует"},
    {-5, "COM-порт занят другой программой"},
    {-6, "COM-порт недоступен"},
    {-7, "Невозможно определить настройки COM-порта"},
    {-8, "Невозможно установить настройки COM-порта"},
    {-9, "COM-порт не был открыт"},
    {-10, "Невозможно закрыть COM-порт"},
    {-11, "Невозможно передать данные в COM-порт"},
    {-12, "Ошибка при передаче данных в COM-порт"},
    {-13, "Невозможно принять данные из COM-порта"},
    {-14, "Ошибка при приеме данных из COM-порта"},
    {-15, "Неверная длина посылки"},
    {-16, "Неверная структура посылки (остутствует признак начала посылки (символ \":\" или \"!\") или нет "
          "данных после этих символов)"},
    {-17, "Неизвестный тип прибора"},
    {-18, "Неверная команда (прибор ее не воспринимает)"},
    {-19, "Ошибка контрольной суммы прибора"},
    {-20, "Неверный адрес прибора в ответе"},
    {-21, "Ошибочные полезные данные от прибора"},
    {-22, "Прибор сообщает об ошибке"},
    {-99, "Ошибка DLL - Handle неопределен"},
    {-23, "Неизвестная ошибка"},
    {-98, "Неизвестная ошибка"},
    {-100, "Неизвестная ошибка"},
    {-999, "Неизвестная ошибка"},
    {-1226, "Неизвестная ошибка"},
    {1, "Неизвестная ошибка"},
    {INT32_MIN, "Неизвестная ошибка"},
};

// Type 1 and type 14 must give identical texts for these codes.
TEST(ResultTexts, EveryCodeHasItsTextAndUnknownCodesTheGenericOne) {
    for (const CodeCase& c : kCodeTexts) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(error_info(1, c.code), cp1251(c.utf8));
        EXPECT_EQ(error_info(14, c.code), cp1251(c.utf8)) << "the type is read only for device errors";
    }
}

TEST(ResultTexts, NullBufferPointerStillReturnsZero) {
    char* none = nullptr;
    // Both a pointer to a null buffer and a null pointer in place of the buffer's address must
    // still report success.
    EXPECT_EQ(EX_GetExtendedErrorInfo(0, -2, &none), 0);
    EXPECT_EQ(EX_GetExtendedErrorInfo(0, -2, nullptr), 0);
}

// The catalogue's error tables, written out independently: table -> number -> text.
const std::map<int, std::map<int, const char*>>& error_tables() {
    // Keyed by table number, then by device error number. A number missing from a table falls back
    // to the generic device error text in the test below; some tables skip numbers, for example
    // table 4 has no entry 2.
    static const std::map<int, std::map<int, const char*>> tables = {
        {1,
         {{0, "Прибор неисправен и требует ремонта"},
          {1, "Прибор неисправен и требует ремонта"},
          {2, "Входной сигнал превышает максимально допустимый уровень"},
          {3, "Не существующий номер канала"}}},
        {2,
         {{0, "Прибор неисправен и требует ремонта"},
          {1, "Обрыв в цепи датчика"},
          {2, "Входной сигнал превышает максимально допустимый уровень(переполнение)"},
          {3, "Не существующий номер канала"},
          {6, "Измеряемые данные недоступны(например, сразу после включения прибора)"}}},
        {3,
         {{0, "Ошибок нет"},
          {1, "Прибор неисправен и требует ремонта"},
          {2, "Переполнение"},
          {3, "Неверная контрольная сумма при чтении чисел из eeprom"},
          {4, "Получена неверная команда"}}},
        {4,
         {{0, "Прибор неисправен и требует ремонта"},
          {1, "Переполнение АЦП (вниз) или обрыв датчика"},
          {3, "Не существующий номер канала"},
          {6, "Измеряемые данные недоступны (например, сразу после включения прибора)"},
          {8, "Переполнение АЦП (вверх)"},
          {9, "Прибор неисправен и требует ремонта"}}},
        {5,
         {{0, "Ошибок нет"},
          {17, "Неопознанная команда"},
          {18, "Неверный тип данных команды"},
          {19, "Превышение максимального адреса EEPROM"},
          {20, "Ошибка EEPROM"},
          {21, "Ошибка контрольной суммы EEPROM"},
          {22, "Превышение максимального адреса знакоместа индикатора"},
          {23, "Доступ к EEPROM запрещен"},
          {49, "Обрыв датчика"},
          {50, "АЦП не готов. Прошло недостаточно времени от момента включения или изменения параметров АЦП"},
          {51, "Выход за границу диапазона"},
          {52, "Ошибка АЦП по таймауту"},
          {53, "АЦП сообщает об ошибке EEPROM"}}},
        {6,
         {{0, "Прибор неисправен и требует ремонта"},
          {1, "Переполнение АЦП (вниз) или обрыв датчика"},
          {3, "Не существующий номер канала"},
          {6, "Измеряемые данные недоступны (например, сразу после включения прибора)"},
          {8, "Переполнение АЦП (вверх)"}}},
        {7, {{0, "Ошибок нет"}}},
        {8,
         {{0, "Ошибок нет"},
          {21, "Неопознанная команда"},
          {22, "Неверный тип данных команды"},
          {23, "Превышение максимального адреса"},
          {24, "Ошибка EEPROM прибора"}}},
        {9, {{0, "Ошибок нет"}, {3, "Неверные параметры команды"}}},
        {10,
         {{0, "Ошибок нет"},
          {1, "Команда не найдена"},
          {2, "Неверный формат команды"},
          {3, "Параметр не найден"},
          {4, "Нарушение прав доступа"},
          {5, "Ошибка чтения"},
          {6, "Выход параметра за границу диапазона"},
          {7, "Файл не найден"},
          {8, "Не хватает памяти"},
          {9, "Недопустимый идентификатор файла"},
          {10, "Отсутствует место на физическом носителе"},
          {11, "Ошибочный аргумент"}}},
    };
    return tables;
}

// Type code -> error table (0: none), from the catalogue table.
const std::map<int, int> kTypeTables = {
    {0, 0},  {1, 1},  {2, 1},  {3, 2},  {4, 2},  {5, 2},  {6, 1},  {7, 3},  {8, 4},  {9, 5},   {10, 6},
    {11, 3}, {12, 7}, {13, 8}, {15, 3}, {16, 7}, {17, 7}, {18, 7}, {19, 7}, {20, 3}, {21, 3},  {22, 3},
    {23, 3}, {25, 7}, {27, 7}, {28, 5}, {30, 7}, {31, 3}, {32, 3}, {33, 3}, {42, 9}, {46, 10},
};

// Device errors arrive as code -1000 - n. For each listed type, the expected text comes from that
// type's table when n is listed there, and is otherwise the generic device error text. Type 0 has
// no table, so every n falls back. Example: type 3 uses table 2, so n = 6 expects its entry 6 and
// n = 4 the generic text. Types absent from kTypeTables, such as 14, are not covered by this loop.
TEST(DeviceErrorTexts, EveryTypeEveryNumberFromZeroTo225) {
    const std::string unknown_device_error = cp1251("Поступила неизвестная ошибка от прибора");
    for (const auto& [type, table] : kTypeTables) {
        for (int n = 0; n <= 225; ++n) {
            SCOPED_TRACE("type " + std::to_string(type) + " error " + std::to_string(n));
            std::string expected = unknown_device_error;
            if (table != 0) {
                // at() rather than operator[], so a type mapped to a table that is not written out
                // throws instead of silently yielding an empty table.
                const auto& texts = error_tables().at(table);
                if (const auto it = texts.find(n); it != texts.end())
                    expected = cp1251(it->second);
            }
            EXPECT_EQ(error_info(static_cast<uint32_t>(type), -1000 - n), expected);
        }
    }
}

// Type 14 uses no table: for -1000 it gives the unknown device type text. Type 46 maps to table
// 10, which has no number 12, so -1012 falls back to the generic device error text.
TEST(DeviceErrorTexts, SpecExamples) {
    EXPECT_EQ(error_info(1, -1003), cp1251("Не существующий номер канала"));
    EXPECT_EQ(error_info(1, -1005), cp1251("Поступила неизвестная ошибка от прибора"));
    EXPECT_EQ(error_info(14, -1000), cp1251("Неизвестный тип прибора"));
    EXPECT_EQ(error_info(0, -1000), cp1251("Поступила неизвестная ошибка от прибора"));
    EXPECT_EQ(error_info(0, -1225), cp1251("Поступила неизвестная ошибка от прибора"));
    EXPECT_EQ(error_info(46, -1012), cp1251("Поступила неизвестная ошибка от прибора"));
    EXPECT_EQ(error_info(7, -1000), cp1251("Ошибок нет"));
    EXPECT_EQ(error_info(1, -1002), cp1251("Входной сигнал превышает максимально допустимый уровень"));
    // Codes from device errors outside 0..225 are plain unknown codes.
    EXPECT_EQ(error_info(1, -1300), cp1251("Неизвестная ошибка"));
    // -995 would be n = -5, below the device range, so it reads as an unknown result code rather
    // than a device error.
    EXPECT_EQ(error_info(1, -995), cp1251("Неизвестная ошибка"));
}

// Only the low 16 bits select the type: 0x10001 acts as type 1 and 0x1000E as type 14.
TEST(DeviceErrorTexts, TypeArgumentReadsLow16Bits) {
    EXPECT_EQ(error_info(0x10001, -1003), cp1251("Не существующий номер канала"));
    EXPECT_EQ(error_info(0x1000E, -1000), cp1251("Неизвестный тип прибора"));
}

struct ConvertCase {
    const char* data;
    int32_t code;
};

// Rules traced from the cases: text before the first '$' is ignored. Everything after it must be a
// whole decimal integer n, with leading spaces and a sign allowed and any trailing character
// rejected, and the result is -1000 - n. Every rejection gives -21, including empty text, no '$'
// and a result that does not fit 32 bits. Example: "$2147482647" gives -1000 - 2147482647 =
// INT32_MIN + 1, while "$2147483647" does not fit and gives -21.
TEST(ConvertDeviceError, SpecAndEdgeCases) {
    const ConvertCase cases[] = {
        {"$12", -1012},
        {"12", -21},
        {"$", -21},
        {"$1a", -21},
        {"E$7", -1007},
        {"$0", -1000},
        {"$3", -1003},
        {"$300", -1300},
        {"$-5", -995},
        {"$ 7", -1007},
        {"$+7", -1007},
        {"$7 ", -21},
        {"$$3", -21},
        {"a$3$4", -21},
        {"", -21},
        {"$05", -1005},
        {"$05;", -21},
        {"$-", -21},
        {"$1.5", -21},
        {"$2147483647", -21},
        {"$-2147483648", -21},
        {"$99999999999", -21},
        {"$2147482647", INT32_MIN + 1},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(EX_ConvertDeviceError(c.data), c.code);
    }
    // A null pointer is rejected the same way as malformed text.
    EXPECT_EQ(EX_ConvertDeviceError(nullptr), -21);
}

// A marker is always a failure and never one of the library's own codes -1..-99: -1000 - n is kept
// while it is at or below -100 and fits 32 bits, every other n reads as data not as expected.
TEST(ConvertDeviceError, MarkersStayFailuresBelowTheLibraryCodes) {
    // Each case is also checked against the header's highest device code. -21 is itself one of the
    // library's codes, so it is the only result allowed above that bound.
    const ConvertCase cases[] = {
        {"$225", -1225},                     // last number of the device range
        {"$226", -1226},                     // past it: kept, "unknown error" text
        {"$-899", -101},                     //
        {"$-900", -100},                     // highest code a marker can give
        {"$-901", -21},                      // would read as -99, the null-handle code
        {"$-950", -21},                      // would be -50
        {"$-999", -21},                      // would be -1, "Error"
        {"$-1000", -21},                     // would be 0, success
        {"$-1001", -21},                     // would be +1
        {"$-8888883", -21},                  // would be +8887883
        {"$2147482648", INT32_MIN},          // lowest code that fits
        {"$2147482649", -21},                // one below INT32_MIN
        {"$2147483647", -21},                // 2^31 - 1
        {"$-2147483648", -21},               // -2^31: would be +2147482648
        {"$-2147483649", -21},               // not a 32-bit number
        {"$2147483648", -21},                //
        {"$00000000000000000000007", -1007}, // long, but a small number
        {"$123456789012345678901234567890", -21},
        {"$-123456789012345678901234567890", -21},
        {"$ -900", -100},
        {"$ -901", -21},
        {"x$-1000", -21},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.data);
        const int32_t code = EX_ConvertDeviceError(c.data);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(code == -21 || code <= ZV_DEVICE_CODE_HIGHEST) << code;
    }
    // Every n from -1100 to 100: a failure, and at or below -100 unless it is -21.
    for (int n = -1100; n <= 100; ++n) {
        const std::string marker = "$" + std::to_string(n);
        const int32_t code = EX_ConvertDeviceError(marker.c_str());
        // The boundary is n = -901, whose code -99 would collide with the library's own codes.
        // Example: n = -900 expects -100, and n = 100 expects -1100. ASSERT stops at the first
        // mismatch instead of reporting all 1201 markers.
        ASSERT_EQ(code, n <= -901 ? -21 : -1000 - n) << marker;
    }
}

} // namespace
