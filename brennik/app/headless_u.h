// The collector without windows, for machines that run collection as a service:
//
//   Brennik --collect PROJECT.net [--settings FILE] [--seconds N] [--yes] [--quiet] [--progress N]
//           [--no-wait]
//   Brennik --create-database [--settings FILE] [--yes]
//   Brennik --help
//
// Collect: reads the settings (default: the program directory + "Brennik.ini", which may be
// missing: defaults, said on the error stream; a --settings file that does not exist is a usage
// error) and the project file into a configuration tree (an unreadable file is reported with the
// system's reason, a file that looks like UTF-8 instead of code page 1251 and a project that would
// read nothing get a warning); with SaveToDB on, registers the network in the archive on a
// one-shot worker while this thread serves as the UI thread; reports every COM port of the project
// that cannot be opened, with the device it maps to and why (port_diagnosis_u), and collects all
// the same (with [Main] ReopenPorts on, the default, a port lost while collecting or not open at
// the start is tried again every 1..30 s, its loss and return one line each on the error stream); prepares
// the ports and starts one polling worker per COM port; prints a progress line every --progress seconds
// (default 5; rewritten in place on a terminal, plain lines otherwise; none with --quiet); runs until N
// seconds have passed or a stop is requested (SIGINT or SIGTERM in the program); stops the workers, which
// closes the ports; prints a table of every checked channel (reads, failed reads, rows stored, last value and
// status).
//
// MQTT: with [Mqtt] Enabled=1 in the settings every read is also published to the broker named there
// (mqtt/read_publisher.h) from a thread of its own; the broker's loss and return are one line each on
// the error stream, collection goes on whatever the broker does, and the summary ends with the
// number of values published and dropped. Without the section nothing changes.
//
// Questions and messages of the collector (registration questions, database errors) are printed
// to the error stream with their answer: registration questions are answered OK with --yes and
// Cancel without it. A database error while archiving is printed and collection goes on.
//
// Create database: the settings dialog's "Создать БД" with the settings' connection values; the
// question whether to drop an existing database is answered Yes with --yes and No without it.
//
// Archive server not reachable at the start (it cannot be connected to): that is no refusal. The
// collector says so once and tries again after 1, 2, 4, ... at most 30 s (the lost ports' schedule)
// until the server answers, then registers; a stop request (SIGINT, SIGTERM) ends the wait with
// status 0. With --no-wait it exits at once with status 7, which a service manager restarts on.
// A registration that fails because the server went away meanwhile waits the same way.
//
// Exit status (ExitStatus): 0 collection ran (or the database was created, or help, or a stop
// while waiting for the archive); 2 usage error; 3 project file missing or without a
// configuration; 4 registration refused or failed with the server answering; 5 database creation
// failed; 6 database creation declined; 7 archive server not reachable (--no-wait); 1 any other
// error.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/collect_report_u.h"
#include "app/stop_signal_u.h"
#include "archive/dblib_u.h"
#include "common/ui_dispatcher.h"

namespace brennik::app {

enum ExitStatus : int {
    ExitOk = 0,
    ExitError = 1,
    ExitUsage = 2,
    ExitProject = 3,
    ExitRegistration = 4,
    ExitCreateFailed = 5,
    ExitCreateDeclined = 6,
    ExitArchiveUnreachable = 7,
};

struct CommandLine {
    enum class Mode { Help, Collect, CreateDatabase };
    Mode mode = Mode::Help;
    std::string project;        // --collect
    std::string settingsPath;   // --settings, else the program directory + "Brennik.ini"
    bool settingsGiven = false; // --settings was given: the file must exist
    std::optional<std::int64_t> seconds;
    bool yes = false;
    bool quiet = false;               // --quiet: no progress line
    bool noWait = false;              // --no-wait: an unreachable archive ends the run (status 7)
    std::int64_t progressSeconds = 5; // --progress N: seconds between progress lines (at least 1)
};

// A command line that does not fit the usage; what() says why (UTF-8).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `args` without the program name. `programDir` ends with a path separator.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& programDir);
// UsageError when --settings names a file that does not exist.
void requireGivenSettingsFile(const CommandLine& commandLine);
std::string usageText();

// The folder of the running executable with a trailing separator.
std::string programDirectory();

// One headless collection. The thread that calls run() is the UI thread of the run.
class HeadlessCollector {
public:
    // `out` gets the progress lines and the summary, `err` the prompts and errors (both UTF-8).
    HeadlessCollector(CommandLine commandLine, std::FILE* out, std::FILE* err);

    // The whole run; returns the exit status. `stop` ends the collection when requested.
    int run(StopRequest& stop);

    // Per-channel tallies so far (any thread).
    std::vector<ChannelTally> tallies() const { return tallies_.snapshot(); }
    // True from the start of the port workers to their stop (any thread).
    bool collecting() const { return collecting_.load(); }

private:
    int collect(StopRequest& stop);
    // Waits until the archive server accepts a connection (see above); false when a stop was
    // requested first or --no-wait is given (`status` is then the exit status).
    bool waitForArchive(const ArchiveConnectionParams& params, StopRequest& stop,
                        common::EventLoopDispatcher& ui, int& status);

    CommandLine commandLine_;
    std::FILE* out_;
    std::FILE* err_;
    CollectTallies tallies_;
    std::atomic<bool> collecting_{false};
};

// "Создать БД" without a window; returns ExitOk, ExitCreateFailed or ExitCreateDeclined.
int runCreateDatabase(const CommandLine& commandLine, std::FILE* out, std::FILE* err);

// The program's entry: parses `argv`, turns SIGINT/SIGTERM into a stop, runs the mode.
int runHeadless(int argc, char** argv);

} // namespace brennik::app
