// spool_archive_u: archiving with store and forward (the setting [DataBase] Spool=1) - a value whose
// insert fails is kept in the spool file (spool_u) and written to the archive later, so that no
// value read while the database is away is lost.
//
// SpoolArchiver::archive(channel), called by the port workers for every read (from several at once
// when the ports poll in parallel):
// - While the spool holds nothing, the row is inserted at once as archiveChannelRead does it (the
//   same INSERT INTO Data statement over the same connection: insertDataRow, which keeps one per
//   port worker); the result is 1.
// - When that insert fails, or while the spool still holds rows, the row goes into the spool (with
//   the channel's ChannelID, ValueTime, Value and LastResult as they are now) and the result is 2:
//   kept for later. Since every row waits behind the rows spooled before it, the rows of a channel
//   reach the archive in the order of their reads.
// - When the spool itself cannot be written (disk full, say), the value is lost: the result is 0
//   and the notice SpoolFailed says so (once until the spool works again).
//
// The forwarder, a thread of this object, delivers the spool oldest first while it holds rows: up
// to kBatch rows per transaction (START TRANSACTION, the inserts, COMMIT) over one connection that
// it keeps while rows remain (connectArchive: with several servers, the one in use, moving on when
// it fails; read and write timeouts kArchiveInsertTimeoutSeconds, so a server that stops answering
// fails the batch instead of holding the forwarder). A batch leaves the spool only after its
// COMMIT. A batch cut off by a failure before its COMMIT is rolled back by the server and tried
// again as a whole; one that is a deadlock's victim (1213, a lost certification on Galera) is sent
// again at once, kInsertAttempts times in all. When the connection is lost after the COMMIT was
// sent (the outcome unknown), the next pass first ends that connection when it is on the same
// server again (endLostArchiveConnection, so a COMMIT still under way there cannot land after the
// look), then looks whether the batch's last row is there (archiveRowStored, above the DATA_ID
// before the batch's first row: while the spool holds rows no other insert of this process runs)
// and releases the batch without sending it again when it is. Rows kept after a direct insert
// with an unknown outcome (UnknownInsertOutcome) are delivered one by one after the same ending and
// look. So no row is stored twice, short of a crash between the COMMIT and the spool's update (or
// a crash while such a row waits: the note to look first is kept in memory only), which may store
// a row or the last batch twice; nothing is lost. While no server answers, the forwarder tries
// again every `retry`.
//
// Notices (one per event, never one per value; from the worker or the forwarder thread, so the
// handler must be quick and must not wait for the UI thread):
// - OutageBegan: the first failed insert or delivery after a time without failures, with the error.
// - OutageEnded: the first successful delivery after that, with the rows still waiting.
// - Dropped: the spool reached its limit and its oldest rows were dropped (once per outage; the
//   count is in status() and in the OutageEnded text).
// - SpoolFound: at the start, the spool holds rows of an earlier run (delivered from now on).
// - SpoolRecovered: at the start, the spool file was damaged (a torn last record, say); the text
//   tells what was skipped.
// - SpoolFailed: a row could not be written to the spool and is lost.
// Texts are Russian, code page 1251, one line each.
//
// Connection parameters are asked from `params` at each insert and each delivery pass.
// The destructor stops the forwarder after its current batch; rows still waiting stay in the spool
// file and are delivered by the next SpoolArchiver on the same file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/dblib_u.h"
#include "archive/spool_u.h"
#include "model/chan_u.h"

namespace brennik {

class TChan;
struct ChannelReading;

enum class ArchiveNoticeKind { OutageBegan, OutageEnded, Dropped, SpoolFound, SpoolRecovered, SpoolFailed };

struct ArchiveNotice {
    ArchiveNoticeKind kind;
    std::string text; // cp1251, one line
};

struct SpoolStatus {
    bool outage = false;       // the last insert or delivery failed
    std::uint64_t waiting = 0; // rows in the spool
    std::uint64_t spooled = 0; // rows put into the spool by this object
    std::uint64_t delivered = 0;
    std::uint64_t dropped = 0; // oldest rows dropped at the limit
    std::uint64_t lost = 0;    // rows that could not be written to the spool
};

class SpoolArchiver {
public:
    using ParamsFn = std::function<ArchiveConnectionParams()>;
    using NoticeFn = std::function<void(const ArchiveNotice&)>;

    // Rows per delivery transaction.
    static constexpr std::size_t kBatch = 200;

    // Opens (or creates) the spool file; SpoolError when it cannot. Notices of the opening
    // (SpoolRecovered, SpoolFound) reach `notice` before the constructor returns.
    SpoolArchiver(std::string spoolPath, std::uint64_t limitBytes, ParamsFn params, NoticeFn notice,
                  std::chrono::milliseconds retry = std::chrono::seconds(1));
    ~SpoolArchiver();
    SpoolArchiver(const SpoolArchiver&) = delete;
    SpoolArchiver& operator=(const SpoolArchiver&) = delete;

    // 1 inserted, 2 kept in the spool, 0 lost (see above).
    int archive(const ChannelReading& reading);
    int archive(const TChan& channel) { return archive(channel.reading()); }

    SpoolStatus status() const;
    // Waits until the spool is empty; false after `timeout`.
    bool waitUntilDelivered(std::chrono::milliseconds timeout) const;
    const std::string& path() const { return path_; }

private:
    int keep(const SpoolRecord& record, const std::string* error);
    void forward();
    void outageBegins(const std::string& error);
    void announce(ArchiveNoticeKind kind, const std::string& text);

    std::string path_;
    ParamsFn params_;
    NoticeFn notice_;
    std::chrono::milliseconds retry_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<Spool> spool_;
    // Rows kept after a direct insert whose outcome was unknown (UnknownInsertOutcome): the spool
    // position after the row, the DATA_ID its stored row would be above, and where it was lost.
    struct ToCheck {
        std::uint64_t above = 0;
        std::vector<LostArchiveConnection> lost; // ended before the look on their server
    };
    std::map<std::uint64_t, ToCheck> toCheck_;
    SpoolStatus status_;
    bool droppedNoticed_ = false;
    bool spoolFailing_ = false;
    bool stopping_ = false;
    std::thread forwarder_;
};

// The limit of a spool in bytes for the setting SpoolLimit (megabytes).
std::uint64_t spoolLimitBytes(std::int32_t megabytes);

} // namespace brennik
