/*
 * Sends each channel read to the archive at once while the spool is empty, and to the spool file
 * otherwise. A forwarder thread moves spooled rows to the archive in transactions. archive() and
 * forward() share the spool, the status counters, the toCheck_ notes and the notice flags under
 * mutex_. changed_ wakes the forwarder when a row is kept, wakes waitUntilDelivered after each
 * delivery, and ends the retry waits once the destructor sets stopping_. Rows whose outcome is
 * unknown are noted by spool position, so that the forwarder looks for them before sending them
 * again.
 */
#include "archive/spool_archive_u.h"

#include <optional>
#include <utility>

#include <mysql.h>

#include "archive/archive_statements.h"
#include "common/cp1251.h"
#include "common/mysql_connection.h"
#include "model/chan_u.h"

namespace brennik {

namespace {

// Turns this file's UTF-8 literals into the code page 1251 in which the notices are worded.
std::string cp(const char* utf8) {
    return common::utf8ToCp1251(utf8);
}

// Builds the same INSERT the direct path sends, with text escaped by this connection; used only
// inside the forwarder's transaction.
void insertRow(common::MySqlConnection& db, const SpoolRecord& r) {
    const ArchiveStatements sql([&db](std::string_view text) { return db.escape(text); });
    db.execute(sql.dataInsert(r.channelId, r.time, r.value, r.status));
}

} // namespace

// Values below 1 count as 1 MB: the default 64 gives 64 << 20 = 67108864 bytes, and 0 or -5 gives
// 1048576.
std::uint64_t spoolLimitBytes(std::int32_t megabytes) {
    return static_cast<std::uint64_t>(megabytes < 1 ? 1 : megabytes) << 20;
}

// spool_ is built after path_, which is declared earlier and so is already moved in when the Spool
// uses it; a SpoolError leaves the constructor before any thread exists.
SpoolArchiver::SpoolArchiver(std::string spoolPath, std::uint64_t limitBytes, ParamsFn params,
                             NoticeFn notice, std::chrono::milliseconds retry)
    : path_(std::move(spoolPath)), params_(std::move(params)), notice_(std::move(notice)), retry_(retry),
      spool_(std::make_unique<Spool>(path_, limitBytes)) {
    // The recovery warnings are joined with "; " into one SpoolRecovered line, so two warnings
    // give "w1; w2." after the prefix.
    if (!spool_->warnings().empty()) {
        std::string text = cp("Буферный файл ") + path_ + cp(" был поврежден: ");
        for (std::size_t i = 0; i < spool_->warnings().size(); ++i)
            text += (i ? "; " : "") + spool_->warnings()[i];
        announce(ArchiveNoticeKind::SpoolRecovered, text + ".");
    }
    // waiting starts at the rows left by an earlier run, so status() counts them before the
    // forwarder has delivered any.
    status_.waiting = spool_->size();
    if (status_.waiting > 0)
        announce(ArchiveNoticeKind::SpoolFound, cp("Буферный файл ") + path_ + cp(" содержит значения (") +
                                                    std::to_string(status_.waiting) +
                                                    cp("), они записываются в архив."));
    // The forwarder starts only after the opening's counters and notices are done, so it never
    // runs while status_ is still written without the lock.
    forwarder_ = std::thread([this] { forward(); });
}

// stopping_ is set under the mutex so the forwarder cannot miss it between testing its predicate
// and waiting; it is seen only at a wait, so a batch in flight finishes or fails before join
// returns.
SpoolArchiver::~SpoolArchiver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    forwarder_.join();
}

// Notices run on the calling thread, in most calls with mutex_ held, so a handler that calls
// status() or archive() would block on that same mutex.
void SpoolArchiver::announce(ArchiveNoticeKind kind, const std::string& text) {
    if (notice_)
        notice_(ArchiveNotice{kind, text});
}

// The spool is tested under the mutex, but the direct insert runs without it, so several workers
// can insert at once and the forwarder is not held up by the network.
int SpoolArchiver::archive(const ChannelReading& channel) {
    const SpoolRecord record{channel.ChannelID, channel.ValueTime, channel.Value, channel.LastResult};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // While rows wait, a new row joins them without being tried, so it cannot overtake them;
        // no error is passed, so this path alone never begins an outage.
        if (!spool_->empty())
            return keep(record, nullptr);
    }
    try {
        insertDataRow(params_(), record.channelId, record.time, record.value, record.status);
        return 1;
    } catch (const UnknownInsertOutcome& e) {
        const std::string error = e.what();
        std::lock_guard<std::mutex> lock(mutex_);
        const int kept = keep(record, &error);
        // The note is made only when the spool took the row; its key is the spool position just
        // after that row, the value forward() compares with recordEnd.
        if (kept == 2)
            toCheck_[spool_->endPosition()] = ToCheck{e.above(), e.lost()};
        return kept;
    } catch (const common::DbError& e) {
        const std::string error = e.what();
        std::lock_guard<std::mutex> lock(mutex_);
        return keep(record, &error);
    }
}

// With the mutex held.
int SpoolArchiver::keep(const SpoolRecord& record, const std::string* error) {
    // Only a real failure (error not null) can begin an outage, and once one has begun, later
    // failures add no notice.
    if (error && !status_.outage)
        outageBegins(*error);
    try {
        const std::uint64_t dropped = spool_->append(record);
        // A successful append ends a run of spool failures, so the next failure announces
        // SpoolFailed again.
        spoolFailing_ = false;
        ++status_.spooled;
        status_.dropped += dropped;
        status_.waiting = spool_->size();
        // outageBegins clears droppedNoticed_, so Dropped is announced at most once per outage.
        if (dropped > 0 && !droppedNoticed_) {
            droppedNoticed_ = true;
            announce(ArchiveNoticeKind::Dropped,
                     cp("Буферный файл ") + path_ + cp(" заполнен: самые старые значения удаляются."));
        }
    } catch (const SpoolError& e) {
        ++status_.lost;
        if (!spoolFailing_) {
            spoolFailing_ = true;
            announce(ArchiveNoticeKind::SpoolFailed,
                     cp("Значение не сохранено ни в базе данных, ни в буферном файле: ") + e.what());
        }
        // The row is in neither the archive nor the spool; the caller gets 0 and lost counts it.
        return 0;
    }
    // Wakes the forwarder, which waits for a spool that is not empty.
    changed_.notify_all();
    return 2;
}

// With the mutex held.
void SpoolArchiver::outageBegins(const std::string& error) {
    status_.outage = true;
    droppedNoticed_ = false;
    // CR and LF in the server's message become spaces so the notice stays on one line.
    std::string text = error;
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    announce(ArchiveNoticeKind::OutageBegan,
             cp("Нет связи с базой данных, значения сохраняются в буферный файл ") + path_ + ": " + text);
}

namespace {

// The position after record `i` of `batch` (records are contiguous in the spool).
std::uint64_t recordEnd(const Spool::Batch& batch, std::size_t i) {
    // For a batch of 3 records ending at E, record 0 ends at E - 72, record 1 at E - 36 and record
    // 2 at E (36 bytes each).
    return batch.end - (batch.records.size() - 1 - i) * Spool::kRecordBytes;
}

// The first `count` records of `batch`.
Spool::Batch prefix(const Spool::Batch& batch, std::size_t count) {
    Spool::Batch part;
    // count must be at least 1, or recordEnd(batch, count - 1) would wrap; forward() passes 1 or
    // an index above 0.
    part.records.assign(batch.records.begin(), batch.records.begin() + static_cast<std::ptrdiff_t>(count));
    part.end = recordEnd(batch, count - 1);
    return part;
}

} // namespace

// link and unknown live only on this thread, so a batch with an unknown COMMIT survives failed
// passes but not the object; mutex_ is held except around the database work.
void SpoolArchiver::forward() {
    std::optional<ArchiveLink> link;
    // A batch whose COMMIT was sent but not answered: `above` bounds the DATA_IDs it can have.
    struct Unknown {
        Spool::Batch batch;
        std::uint64_t above = 0;
        LostArchiveConnection lost; // where the COMMIT was sent
    };
    std::optional<Unknown> unknown;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // Sleeps until a row is spooled or the destructor asks to stop; stopping_ is tested first,
        // so rows still waiting stay in the file.
        changed_.wait(lock, [this] { return stopping_ || !spool_->empty(); });
        if (stopping_)
            return;
        Spool::Batch batch;
        try {
            batch = spool_->peek(kBatch);
        } catch (const SpoolError& e) {
            announce(ArchiveNoticeKind::SpoolFailed, e.what());
            // A spool that cannot be read is tried again after retry_, the same wait as for a
            // database failure.
            changed_.wait_for(lock, retry_, [this] { return stopping_; });
            continue;
        }
        // A row whose direct insert had an unknown outcome goes alone, after a look whether it is
        // there; the rows before it go as a batch of their own.
        std::optional<std::uint64_t> checkAbove;
        std::vector<LostArchiveConnection> lost;
        // If the note is at the end of record 3, records 0 to 2 go now and record 3 goes alone in
        // a later pass; if it is on record 0, that record goes alone after its look.
        for (std::size_t i = 0; i < batch.records.size(); ++i) {
            const auto flagged = toCheck_.find(recordEnd(batch, i));
            if (flagged == toCheck_.end())
                continue;
            if (i == 0) {
                checkAbove = flagged->second.above;
                lost = flagged->second.lost;
                batch = prefix(batch, 1);
            } else {
                batch = prefix(batch, i);
            }
            break;
        }
        // A batch with an unknown COMMIT replaces what peek gave, so exactly the rows that may
        // already be stored are looked for and released, whatever toCheck_ chose.
        if (unknown) {
            batch = unknown->batch;
            checkAbove = unknown->above;
            lost = {unknown->lost};
        }
        // params_ is copied while the lock is held and called after it is released, so the network
        // work below never blocks archive() or status().
        const ParamsFn params = params_;
        lock.unlock();
        std::optional<std::string> failure;
        const ArchiveConnectionParams where = params();
        try {
            if (!link)
                link.emplace(connectArchive(where, kArchiveInsertTimeoutSeconds));
            bool stored = false;
            // Only lost connections on the server now in use are ended; the others are skipped.
            for (const LostArchiveConnection& connection : lost)
                if (connection.server == link->server)
                    endLostArchiveConnection(link->db, connection.thread);
            // When the batch's last row is found above the noted DATA_ID, the whole batch counts
            // as stored and the loop below sends nothing.
            if (checkAbove) {
                const SpoolRecord& last = batch.records.back();
                try {
                    stored = archiveRowStored(link->db, last.channelId, last.time, last.value, last.status,
                                              *checkAbove);
                } catch (const common::DbError& e) {
                    if (isFailoverError(e.code()))
                        throw;
                    stored = false; // cannot look (no SELECT on data): rather twice than lost
                }
            }
            bool committing = false;
            // Each attempt runs a whole transaction; only code 1213 starts another one, and any
            // other error leaves through the outer catch.
            for (int attempt = 1; !stored; ++attempt) {
                try {
                    link->db.execute("START TRANSACTION");
                    std::uint64_t first = 0;
                    for (const SpoolRecord& r : batch.records) {
                        insertRow(link->db, r);
                        if (first == 0)
                            first = link->db.lastInsertId();
                    }
                    // unknown is filled before COMMIT with the DATA_ID just below the first
                    // inserted row (first 1001 gives above 1000) and this connection's thread id,
                    // so it is ready if the answer to COMMIT is lost.
                    unknown =
                        Unknown{batch, first > 0 ? first - 1 : 0,
                                LostArchiveConnection{link->server, mysql_thread_id(link->db.handle())}};
                    committing = true;
                    link->db.execute("COMMIT");
                    stored = true;
                } catch (const common::DbError& e) {
                    // A lost connection before the COMMIT rolls the batch back; a deadlock's
                    // victim (a lost certification) is rolled back too, and is sent again at once.
                    if (e.code() != 2013 || !committing)
                        unknown.reset();
                    // unknown survives only code 2013 after COMMIT was sent; a deadlock victim is
                    // retried with committing cleared, and after kInsertAttempts attempts the
                    // error goes on to the outer catch.
                    if (e.code() != 1213 || attempt >= kInsertAttempts)
                        throw;
                    committing = false;
                }
            }
            // Reached only once the batch is stored, so the pending batch is settled and the next
            // pass peeks afresh.
            unknown.reset();
        } catch (const common::DbError& e) {
            failure = e.what();
            // A server is reported failed only when a link existed; a failed connectArchive leaves
            // link empty and is not reported here.
            if (link && isFailoverError(e.code()))
                archiveServerFailed(where, link->server);
            link.reset(); // an open transaction is rolled back by the server
        }
        // The lock is taken back before the spool or the status is touched.
        lock.lock();
        if (failure) {
            if (!status_.outage)
                outageBegins(*failure);
            // After a failure the same rows are peeked again in the next pass, after retry_,
            // unless stopping_ ends the wait first.
            changed_.wait_for(lock, retry_, [this] { return stopping_; });
            continue;
        }
        // A failed release is only announced; the delivery is still counted below.
        try {
            spool_->release(batch);
        } catch (const SpoolError& e) {
            announce(ArchiveNoticeKind::SpoolFailed, e.what());
        }
        // Notes at or before the released end are erased, including those of rows that were
        // dropped meanwhile.
        toCheck_.erase(toCheck_.begin(), toCheck_.upper_bound(batch.end));
        status_.delivered += batch.records.size();
        status_.waiting = spool_->size();
        // Only the first delivery after a failure ends the outage; its text gives the rows still
        // waiting and, when there are any, all rows dropped so far.
        if (status_.outage) {
            status_.outage = false;
            std::string text = cp("Связь с базой данных восстановлена, значения из буферного файла "
                                  "записываются в архив (осталось: ") +
                               std::to_string(status_.waiting) + ")";
            if (status_.dropped > 0)
                text += cp(", удалено при переполнении: ") + std::to_string(status_.dropped);
            announce(ArchiveNoticeKind::OutageEnded, text + ".");
        }
        // The connection is closed once the spool is empty, and a new one is made for the next
        // spooled row.
        if (spool_->empty())
            link.reset();
        // Wakes the waitUntilDelivered callers so they test the spool again.
        changed_.notify_all();
    }
}

// A copy taken under the mutex, so its counters agree with one another.
SpoolStatus SpoolArchiver::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

// Returns true at once when the spool is already empty; the predicate is tested again after each
// keep and each delivery.
bool SpoolArchiver::waitUntilDelivered(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return spool_->empty(); });
}

} // namespace brennik
