// dbset_jobs: the two database jobs of the settings dialog, "Проверка" (check the connection) and
// "Создать БД" (create the archive database), without any window: the dialog runs them on its
// worker and keeps its buttons and busy mark itself. Every message and question goes through the
// operator prompt with the caption "Brennik v1.32"; texts are code page 1251.
//
// The connection is built from the dialog's grid, column 1: host, database, user, password and the
// port cell's text. The port cell "" or "-" means the client's default port; any other text must be
// a whole number, whose low 16 bits are the port (as the settings record keeps it). A port cell that
// is not a number is a connection failure with the text "'<cell>' не является целым числом".
// The jobs use connections of their own and never the collector's.
//
// Check: connect (host, user, password, port, and the database when one is named). Success shows
// "Соединение с SQL-сервером установлено!"; failure shows "Ошибка соединения с SQL-сервером:\r" and
// the client's or server's text.
//
// Create:
//   1. Connect to the named database. If that works the database exists: disconnect and ask
//      "Внимание! База данных "<name>" уже существует!\rДля продолжения необходимо удалить ее и
//      всю\rсодержащуюся в ней информацию. Продолжить?" with Yes and No, No preselected. Anything
//      but Yes ends the job without a further message. Yes drops the database. A failure of this
//      connection attempt or of the drop does not stop the job: the next step reports whatever
//      still stands in the way.
//   2. Create the database (CREATE DATABASE with the name quoted as an identifier, so the name can
//      never change what the statement does; default character set utf8mb4 so that Russian texts
//      are stored whatever the server's default), connect to it and execute the six statements of
//      archive_schema in order, then the index statement on data (CHANNEL_ID, DateTime). Success
//      shows "База данных "<name>" успешно создана!"; the first failure shows "Ошибка работы с
//      SQL-сервером!\r" and its text; statements executed before it stay executed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/mysql_connection.h"
#include "common/operator_prompt.h"

namespace brennik {

// The caption of the collector's message boxes.
inline constexpr const char* kCollectorCaption = "Brennik v1.32";

// Column 1 of the settings dialog's connection grid, rows 0 to 4.
struct DbGridValues {
    std::string host;
    std::string database;
    std::string user;
    std::string password;
    std::string port;
};

// The connection parameters of the grid; throws common::DbError (code 0) for a port cell that is
// not a number.
common::MySqlParams gridConnectionParams(const DbGridValues& grid, bool withDatabase);

// "Проверка": true when the connection was made.
bool checkConnectionJob(const DbGridValues& grid, common::OperatorPrompt& prompt);

enum class CreateDatabaseResult { Created, Declined, Failed };

// "Создать БД".
CreateDatabaseResult createDatabaseJob(const DbGridValues& grid, common::OperatorPrompt& prompt);

} // namespace brennik
