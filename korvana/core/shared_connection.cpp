#include "core/shared_connection.h"

namespace korvana {

void SharedConnection::applyConnectionSettings(const common::MySqlParams& params) {
    std::lock_guard lock(mutex_);
    params_ = params;
}

common::MySqlParams SharedConnection::connectionSettings() const {
    std::lock_guard lock(mutex_);
    return params_;
}

common::MySqlConnection& SharedConnection::openLocked() {
    if (!connection_ || !connection_->isOpen()) {
        connection_.reset();
        connection_.emplace(params_);
    }
    return *connection_;
}

void SharedConnection::reopen() {
    std::lock_guard lock(mutex_);
    connection_.reset();
    connection_.emplace(params_);
}

void SharedConnection::close() noexcept {
    std::lock_guard lock(mutex_);
    connection_.reset();
}

bool SharedConnection::isOpen() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->isOpen();
}

std::uint64_t SharedConnection::execute(std::string_view sql) {
    std::lock_guard lock(mutex_);
    common::MySqlConnection& connection = openLocked();
    connection.execute(sql);
    return connection.affectedRows();
}

common::MySqlResult SharedConnection::query(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return openLocked().query(sql);
}

void SharedConnection::queryEach(std::string_view sql,
                                 const std::function<void(const common::MySqlRowView& row)>& onRow) {
    std::lock_guard lock(mutex_);
    openLocked().queryEach(sql, onRow);
}

void SharedConnection::withConnection(const std::function<void(common::MySqlConnection& connection)>& work) {
    std::lock_guard lock(mutex_);
    work(openLocked());
}

void runStatementList(SharedConnection& connection, const std::vector<std::string>& statements) {
    if (statements.empty()) {
        return;
    }
    connection.withConnection([&](common::MySqlConnection& c) {
        c.execute("START TRANSACTION");
        try {
            for (const std::string& statement : statements) {
                c.execute(statement);
            }
            c.execute("COMMIT");
        } catch (const common::DbError&) {
            try {
                c.execute("ROLLBACK");
            } catch (const common::DbError&) {
                // The connection is no longer usable (lost, or its state unknown): close it so the
                // server rolls the transaction back and the next user opens a fresh one. The
                // statement's failure below is what the operator is told.
                c.close();
            }
            throw;
        }
    });
}

} // namespace korvana
