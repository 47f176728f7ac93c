/*
 * Runs the settings dialog's two database jobs against connections built from the grid, never the
 * collector's. gridConnectionParams turns the grid into client parameters, and both jobs use it
 * for every connection they open. The check job opens one connection and reports the outcome. The
 * create job first probes for the database and may drop it after the operator agrees. It then
 * creates the database over a connection without a database selected and runs the schema
 * statements over a second connection to the new database.
 */
#include "archive/dbset_jobs.h"

#include "archive/archive_schema.h"
#include "archive/settings_u.h"

namespace brennik {

namespace {

// "Соединение с SQL-сервером установлено!"
constexpr std::string_view kConnected =
    "\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xF1 SQL-\xF1\xE5\xF0\xE2\xE5\xF0"
    "\xEE\xEC \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xEE!";
// "Ошибка соединения с SQL-сервером:\r"
constexpr std::string_view kConnectFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF "
    "\xF1 SQL-\xF1\xE5\xF0\xE2\xE5\xF0\xEE\xEC:\r";
// "Внимание! База данных \""
constexpr std::string_view kExistsBefore =
    "\xC2\xED\xE8\xEC\xE0\xED\xE8\xE5! \xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED"
    "\xFB\xF5 \"";
// "\" уже существует!\rДля продолжения необходимо удалить ее и всю\rсодержащуюся в ней информацию.
// Продолжить?"
constexpr std::string_view kExistsAfter =
    "\" \xF3\xE6\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xE5\xF2!\r\xC4\xEB\xFF "
    "\xEF\xF0\xEE\xE4\xEE\xEB\xE6\xE5\xED"
    "\xE8\xFF \xED\xE5\xEE\xE1\xF5\xEE\xE4\xE8\xEC\xEE \xF3\xE4\xE0\xEB\xE8\xF2\xFC \xE5\xE5 \xE8 "
    "\xE2\xF1\xFE\r"
    "\xF1\xEE\xE4\xE5\xF0\xE6\xE0\xF9\xF3\xFE\xF1\xFF \xE2 \xED\xE5\xE9 "
    "\xE8\xED\xF4\xEE\xF0\xEC\xE0\xF6\xE8\xFE. "
    "\xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "База данных \""
constexpr std::string_view kCreatedBefore = "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 \"";
// "\" успешно создана!"
constexpr std::string_view kCreatedAfter = "\" \xF3\xF1\xEF\xE5\xF8\xED\xEE \xF1\xEE\xE7\xE4\xE0\xED\xE0!";
// "Ошибка работы с SQL-сервером!\r"
constexpr std::string_view kServerWorkFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF0\xE0\xE1\xEE\xF2\xFB \xF1 SQL-\xF1"
    "\xE5\xF0\xE2\xE5\xF0\xEE\xEC!\r";

// The archive's tables keep Russian texts in any server set-up.
constexpr std::string_view kArchiveCharacterSet = "utf8mb4";

// Reserves the combined size once and then appends, so building a message reallocates at most
// once; `c` defaults to empty for two-part texts.
std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return text;
}

} // namespace

common::MySqlParams gridConnectionParams(const DbGridValues& grid, bool withDatabase) {
    // parsePortCell returns no value for text that is not a number, and that case is turned into a
    // DbError with code 0 so callers report it like any connection failure.
    const auto port = parsePortCell(grid.port);
    if (!port) {
        // "'<cell>' не является целым числом"
        throw common::DbError(0, "'" + grid.port +
                                     "' \xED\xE5 \xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xF6\xE5\xEB\xFB\xEC "
                                     "\xF7\xE8\xF1\xEB\xEE\xEC");
    }
    common::MySqlParams params;
    params.host = grid.host;
    // withDatabase false leaves the database empty, so the connection reaches the server without
    // selecting a database; the create and drop steps need this because the database may not exist
    // yet.
    params.database = withDatabase ? grid.database : std::string();
    params.user = grid.user;
    params.password = grid.password;
    params.port = settingsPort(*port);
    return params;
}

bool checkConnectionJob(const DbGridValues& grid, common::OperatorPrompt& prompt) {
    try {
        // The connection lives only inside the try block, so it is closed before either message is
        // shown.
        common::MySqlConnection connection(gridConnectionParams(grid, true));
    } catch (const common::DbError& e) {
        prompt.error(kCollectorCaption, concat(kConnectFailed, e.what()));
        return false;
    }
    prompt.message(kCollectorCaption, std::string(kConnected));
    return true;
}

CreateDatabaseResult createDatabaseJob(const DbGridValues& grid, common::OperatorPrompt& prompt) {
    bool exists = false;
    try {
        // With an empty name the probe would connect to the server without a database, succeed,
        // and wrongly report the database as existing; throwing here keeps `exists` false, and the
        // creation below then fails with the server's text.
        if (grid.database.empty()) {
            throw common::DbError(0, "no database named");
        }
        common::MySqlConnection probe(gridConnectionParams(grid, true));
        // Any DbError leaves `exists` false, a malformed port cell included, and step 2 then
        // throws the same error again and reports it.
        exists = true;
    } catch (const common::DbError&) {
        // No such database, or no server: step 2 tells the operator what stands in the way.
    }
    if (exists) {
        const common::Answer answer =
            prompt.ask(kCollectorCaption, concat(kExistsBefore, grid.database, kExistsAfter),
                       common::Buttons::YesNo, common::Answer::No);
        // Only an explicit Yes goes on; No, the preselected default, and any other answer end the
        // job without a further message.
        if (answer != common::Answer::Yes) {
            return CreateDatabaseResult::Declined;
        }
        try {
            common::MySqlConnection server(gridConnectionParams(grid, false));
            server.dropDatabase(grid.database);
        } catch (const common::DbError&) {
            // A database that cannot be dropped makes the creation below fail with the server's text.
        }
    }

    try {
        {
            // The server-level connection ends at the closing brace, before the connection to the
            // new database opens.
            common::MySqlConnection server(gridConnectionParams(grid, false));
            server.createDatabase(grid.database, kArchiveCharacterSet);
        }
        common::MySqlConnection archive(gridConnectionParams(grid, true));
        // The statements run in order: tables, then the index, then the registration lock table.
        // The first failure stops the loop, and the statements already executed are not undone.
        for (std::string_view statement : kArchiveTableStatements) {
            archive.execute(statement);
        }
        archive.execute(kArchiveIndexStatement);
        archive.execute(kRegistrationLockTableStatement);
    } catch (const common::DbError& e) {
        prompt.error(kCollectorCaption, concat(kServerWorkFailed, e.what()));
        return CreateDatabaseResult::Failed;
    }
    prompt.message(kCollectorCaption, concat(kCreatedBefore, grid.database, kCreatedAfter));
    return CreateDatabaseResult::Created;
}

} // namespace brennik
