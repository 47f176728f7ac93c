/*
 * Runs the program without its window: it parses the command line, then prints the help, creates
 * the archive database, or collects. Collection loads the settings and reads the project into a
 * tree. It registers the network in the archive on a worker thread while the UI loop turns, then
 * wires TPolling's archive hook (through the spool when it is on) and its read observer (tallies
 * and MQTT). The UI loop then runs until a stop request or the deadline, after which the workers
 * are stopped and a summary is printed. The StopRequest wakes this UI loop only while collect
 * runs, and every outcome maps to one of the exit statuses listed in usageText.
 */
#include "app/headless_u.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "app/port_diagnosis_u.h"
#include "app/progress_line_u.h"
#include "app/project_checks_u.h"
#include "archive/dblib_u.h"
#include "archive/dbset_jobs.h"
#include "archive/settings_u.h"
#include "archive/spool_archive_u.h"
#include "common/cp1251.h"
#include "common/notification_bus.h"
#include "common/number_text.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/config_tree.h"
#include "model/itemslib_u.h"
#include "model/polling_u.h"
#include "model/port_reopen_u.h"
#include "model/project_file.h"
#include "model/thsingle_u.h"
#include "mqtt/mqtt_settings.h"
#include "mqtt/read_publisher.h"

namespace brennik::app {

namespace {

using Clock = std::chrono::steady_clock;

// How long the UI loop sleeps at most before it looks at the clock and the workers again.
constexpr std::chrono::milliseconds uiSlice{100};

// Each text is flushed at once, so lines on the output and error streams appear in the order they
// were printed.
void print(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// IP, Name, User, Password, Port and the further servers of Servers (archive/dblib_u.h).
ArchiveConnectionParams archiveParams(const TCollectorSettings& s) {
    return archiveConnectionParams(s);
}

// The one line on the error stream for a lost port and for its return (UTF-8).
std::string portNoticeText(const PortNotice& notice) {
    const std::string port = common::cp1251ToUtf8(notice.portName);
    if (notice.kind == PortNotice::Kind::Back)
        return port + ": the port is open again\n";
    // The wait range is given in whole seconds, from reopenWait(1) up to PortReopen::longestWait,
    // both truncated by the integer division.
    return port + ": the port is gone (" + std::to_string(notice.code) + " " +
           common::cp1251ToUtf8(statusText(0, notice.code)) + "); reopening it every " +
           std::to_string(reopenWait(1).count() / 1000) + ".." +
           std::to_string(PortReopen::longestWait.count() / 1000) + " s\n";
}

// Why [Mqtt] cannot publish, for the error stream.
std::string englishMqttProblem(const mqtt::MqttSettings& s) {
    if (s.Host.empty())
        return "Host is empty";
    if (s.CertFile.empty() != s.KeyFile.empty())
        return "CertFile and KeyFile go together";
    // Called only after mqttProblem found a fault, so any fault other than the two above is worded
    // as the TLS one.
    return "CertFile needs CAFile (TLS)";
}

TCollectorSettings loadSettings(const std::string& path, std::FILE* err) {
    std::error_code ec;
    // A missing file is only a warning: readCollectorSettings is still called and its result used.
    // The error_code keeps exists from throwing when the path cannot be checked.
    if (!std::filesystem::exists(path, ec))
        print(err, "Settings file " + path + " not found: defaults are used (archiving off).\n");
    return readCollectorSettings(path);
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& programDir) {
    CommandLine cl;
    bool collect = false, create = false, help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the option's value, so the loop does not read the value as an argument.
        // It throws when the option is the last argument.
        auto value = [&](const char* option) -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(std::string(option) + " needs a value");
            return args[++i];
        };
        if (a == "--collect") {
            collect = true;
            cl.project = value("--collect");
        } else if (a == "--create-database") {
            create = true;
        } else if (a == "--settings") {
            cl.settingsPath = value("--settings");
            cl.settingsGiven = true;
        } else if (a == "--seconds") {
            const std::string& text = value("--seconds");
            const auto n = common::parseInteger(text);
            // Negative numbers are refused but 0 is taken, and a deadline of 0 seconds ends
            // collection as soon as the loop first checks it.
            if (!n || *n < 0)
                throw UsageError("--seconds needs a whole number of seconds, not '" + text + "'");
            cl.seconds = *n;
        } else if (a == "--yes") {
            cl.yes = true;
        } else if (a == "--quiet") {
            cl.quiet = true;
        } else if (a == "--no-wait") {
            cl.noWait = true;
        } else if (a == "--progress") {
            const std::string& text = value("--progress");
            const auto n = common::parseInteger(text);
            if (!n || *n < 1)
                throw UsageError("--progress needs a whole number of seconds, at least 1, not '" + text +
                                 "'");
            cl.progressSeconds = *n;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else {
            throw UsageError("unknown argument '" + a + "'");
        }
    }
    // Help wins over every other check, so "--help" together with conflicting options still prints
    // the usage.
    if (help) {
        cl.mode = CommandLine::Mode::Help;
        return cl;
    }
    if (collect && create)
        throw UsageError("--collect and --create-database cannot be combined");
    if (!collect && !create)
        throw UsageError("nothing to do: give --collect PROJECT or --create-database");
    // A --progress is noticed only when its value differs from the default-constructed
    // CommandLine's, while any given --seconds counts, even 0.
    if (create &&
        (cl.seconds || cl.quiet || cl.noWait || cl.progressSeconds != CommandLine{}.progressSeconds))
        throw UsageError("--seconds, --quiet, --progress and --no-wait belong to --collect");
    if (collect && cl.project.empty())
        throw UsageError("--collect needs a project file");
    cl.mode = collect ? CommandLine::Mode::Collect : CommandLine::Mode::CreateDatabase;
    // The default path next to the program is used only when --settings was not given.
    if (cl.settingsPath.empty())
        cl.settingsPath = settingsFilePath(programDir);
    return cl;
}

// Only an explicit --settings must exist; a missing default file leads to loadSettings' warning
// and the defaults instead.
void requireGivenSettingsFile(const CommandLine& cl) {
    if (!cl.settingsGiven)
        return;
    std::error_code ec;
    if (!std::filesystem::exists(cl.settingsPath, ec))
        throw UsageError("settings file " + cl.settingsPath +
                         " does not exist (without --settings the program uses Brennik.ini next to it)");
}

std::string usageText() {
    return "Usage:\n"
           "  Brennik --collect PROJECT.net [--settings FILE] [--seconds N] [--yes] [--quiet]\n"
           "          [--progress N] [--no-wait]\n"
           "      Collects from the COM ports of the project until N seconds have passed or the\n"
           "      program gets SIGINT or SIGTERM; archives every read when SaveToDB is on.\n"
           "  Brennik --create-database [--settings FILE] [--yes]\n"
           "      Creates the archive database named in the settings (its six tables).\n"
           "  Brennik --help\n"
           "\n"
           "Options:\n"
           "  --settings FILE  settings file (default: Brennik.ini next to the program)\n"
           "  --seconds N      stop collecting after N seconds (default: run until stopped)\n"
           "  --yes            answer the program's questions OK / Yes (without it: Cancel / No)\n"
           "  --quiet          no progress line while collecting\n"
           "  --progress N     a progress line every N seconds (default 5)\n"
           "  --no-wait        exit at once (status 7) when the archive server cannot be reached,\n"
           "                   instead of trying again every 1..30 s until it answers\n"
           "\n"
           "Exit status: 0 done (or stopped while waiting for the archive), 1 error, 2 usage,\n"
           "3 project unreadable, 4 registration refused or failed, 5 database creation failed,\n"
           "6 database creation declined, 7 archive server not reachable (--no-wait).\n";
}

std::string programDirectory() {
    std::error_code ec;
    // /proc/self/exe names the running executable on Linux; if it cannot be read, the current
    // directory "./" is used.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string dir = exe.parent_path().string();
    // The result always ends in '/', so a file name can be appended directly.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

HeadlessCollector::HeadlessCollector(CommandLine commandLine, std::FILE* out, std::FILE* err)
    : commandLine_(std::move(commandLine)), out_(out), err_(err) {}

int HeadlessCollector::run(StopRequest& stop) {
    try {
        return collect(stop);
    } catch (const std::exception& e) {
        // Reset here because an exception can leave collect after collecting_ was set.
        collecting_ = false;
        print(err_, std::string("Error: ") + e.what() + "\n");
        return ExitError;
    }
}

bool HeadlessCollector::waitForArchive(const ArchiveConnectionParams& params, StopRequest& stop,
                                       common::EventLoopDispatcher& ui, int& status) {
    // An empty reason means the server answers, so no wait and no message happen.
    std::string reason = archiveUnreachableReason(params);
    if (reason.empty())
        return true;
    if (commandLine_.noWait) {
        print(err_, "The archive server cannot be reached (" + reason + "): exiting (--no-wait).\n");
        status = ExitArchiveUnreachable;
        return false;
    }
    print(err_, "The archive server cannot be reached (" + reason +
                    "); trying again every 1..30 s until it answers (Ctrl-C stops).\n");
    // Each attempt waits reopenWait(attempt), in slices of uiSlice, so a stop is noticed within
    // about 100 ms and UI events keep running between checks.
    for (unsigned attempt = 1;; ++attempt) {
        const auto until = Clock::now() + reopenWait(attempt);
        while (!stop.requested() && Clock::now() < until)
            ui.runUntil([&] { return stop.requested() || Clock::now() >= until; }, uiSlice);
        if (stop.requested()) {
            print(err_, "Stopped while waiting for the archive server.\n");
            // A stop while waiting is a normal end (status 0), as the usage text says.
            status = ExitOk;
            return false;
        }
        reason = archiveUnreachableReason(params);
        if (reason.empty()) {
            print(err_,
                  "The archive server answers again after " + std::to_string(attempt) + " attempt(s).\n");
            return true;
        }
    }
}

int HeadlessCollector::collect(StopRequest& stop) {
    const TCollectorSettings settings = loadSettings(commandLine_.settingsPath, err_);

    common::EventLoopDispatcher ui;
    common::NotificationBus bus(ui);
    common::ConsoleOperator prompt(commandLine_.yes ? common::Answer::Ok : common::Answer::Cancel, err_);
    ConfigTree tree;
    TreeOperations ops(tree, bus, prompt);

    // Declared after ui, so its destructor runs first and detaches the stop request from ui on
    // every return path before ui is destroyed.
    struct WakeGuard { // the stop request wakes this UI loop while it exists
        StopRequest& stop;
        ~WakeGuard() { stop.wake(nullptr); }
    } wakeGuard{stop};
    stop.wake(&ui);

    // An unreadable file and a file without a network configuration both end with ExitProject (3).
    if (const std::string reason = unreadableReason(commandLine_.project); !reason.empty()) {
        print(err_, "Project file " + commandLine_.project + " cannot be read: " + reason + ".\n");
        return ExitProject;
    }
    if (const std::optional<std::string> warning = encodingWarning(commandLine_.project))
        print(err_, *warning + "\n");
    const ProjectReadResult project = readProject(ops, commandLine_.project);
    if (project.outcome != ProjectRead::Loaded) {
        print(err_,
              "Project file " + commandLine_.project + " holds no network configuration" +
                  (project.message.empty() ? std::string() : ": " + common::cp1251ToUtf8(project.message)) +
                  ".\n");
        return ExitProject;
    }
    for (const std::string& warning : configurationWarnings(tree))
        print(err_, warning + "\n");

    const ArchiveConnectionParams params = archiveParams(settings);
    // The further-servers check matters only when archiving is on; with SaveToDB off, a bad
    // Servers entry is ignored.
    if (settings.SaveToDB && !params.serversError.empty()) {
        // A malformed further server is a typing error to fix now, not when the first server fails.
        for (const std::string& problem : serversProblems(settings.Servers))
            print(err_, common::cp1251ToUtf8(problem) + "\n");
        print(err_, "Settings file " + commandLine_.settingsPath + ": collection does not start.\n");
        return ExitError;
    }
    if (settings.SaveToDB) {
        print(out_, "Registering the network in the archive " + common::cp1251ToUtf8(settings.Name) + " at " +
                        (settings.IP.empty() ? std::string("localhost") : common::cp1251ToUtf8(settings.IP)) +
                        "...\n");
        bool registered = false;
        // Repeats the wait and the registration for as long as a failed registration coincides
        // with an unreachable server. A failure while the server answers counts as a refusal and
        // leaves the loop.
        for (;;) {
            int status = ExitOk;
            if (!waitForArchive(params, stop, ui, status))
                return status;
            TThreadSingle worker;
            worker.run([&] {
                registered = registerNetwork(tree, params, prompt);
                // The empty task makes runUntil return promptly instead of sleeping out its slice.
                ui.post([] {}); // wakes the UI loop below
            });
            // The UI loop keeps turning while the worker registers, so whatever the worker posts
            // to it is run.
            while (!worker.suspended())
                ui.runUntil([&] { return worker.suspended(); }, uiSlice);
            // An exception on the worker is rethrown here and reaches run(), which prints it and
            // returns ExitError.
            if (std::exception_ptr failure = worker.takeFailure())
                std::rethrow_exception(failure);
            if (registered || archiveUnreachableReason(params).empty())
                break;
            // The server went away during the registration: no refusal, wait for it again.
        }
        if (!registered) {
            print(err_, "The network was not registered in the archive: collection does not start.\n");
            if (!commandLine_.yes)
                print(err_, "The program's questions were answered Cancel. To answer them OK (register the "
                            "project's network in the archive), run it again with --yes.\n");
            return ExitRegistration;
        }
    }

    // Listed before the workers start, since count() runs on them and the listing itself takes the
    // tree lock.
    tallies_.listChannels(tree);
    // Store and forward: one line per notice (outage, its end, spool findings), never one per value.
    std::unique_ptr<SpoolArchiver> spool;
    if (settings.SaveToDB && settings.Spool) {
        // The spool asks for the parameters through a lambda on params, which is declared before
        // spool and so outlives it.
        spool = std::make_unique<SpoolArchiver>(
            spoolFilePath(commandLine_.settingsPath), spoolLimitBytes(settings.SpoolLimit),
            [&params] { return params; },
            [this](const ArchiveNotice& notice) { print(err_, common::cp1251ToUtf8(notice.text) + "\n"); });
    }
    TPolling polling(tree, bus,
                     ArchiveHooks{[save = settings.SaveToDB] { return save; },
                                  [&params, &prompt, &spool](const ChannelReading& channel) {
                                      // With the spool, every read goes through it, and its return
                                      // value follows count's contract: 1 stored, 0 failed, 2 kept
                                      // in the spool.
                                      if (spool)
                                          return spool->archive(channel);
                                      return archiveChannelRead(channel, params, prompt);
                                  }});
    polling.setParallelPorts(settings.ParallelPorts);
    polling.setReopenPorts(settings.ReopenPorts);
    polling.onPortNotice([this](const PortNotice& notice) { print(err_, portNoticeText(notice)); });
    // Live values to an MQTT broker when [Mqtt] switches it on: queued on the workers, sent by a
    // thread of its own; an absent broker is one line when it goes and one when it is back.
    std::unique_ptr<mqtt::ReadPublisher> publisher;
    if (const mqtt::MqttSettings mqttSettings = mqtt::readMqttSettings(commandLine_.settingsPath);
        mqttSettings.Enabled) {
        if (const std::string problem = mqtt::mqttProblem(mqttSettings); !problem.empty()) {
            print(err_, "MQTT publishing is off: " + englishMqttProblem(mqttSettings) +
                            " (section [Mqtt] of " + commandLine_.settingsPath + ").\n");
        } else {
            publisher = std::make_unique<mqtt::ReadPublisher>(
                mqttSettings, tree,
                [this, limit = static_cast<std::size_t>(mqttSettings.QueueLimit)](
                    const mqtt::MqttNotice& notice) { print(err_, mqtt::noticeTextEnglish(notice, limit)); });
        }
    }
    // Runs on the port workers: the tallies take their own mutex, and the publisher only queues
    // the value.
    polling.onRead([this, &publisher](const TChan& channel, const ConfigNode& node, int archived) {
        tallies_.count(channel, node, archived);
        if (publisher)
            publisher->observe(channel, node, archived);
    });

    std::size_t ports = 0, checked = 0;
    // Both counts feed only the start message. A channel counts as checked only when Checked is
    // exactly 1.
    tree.forEach([&](ConfigNode& node) {
        ports += node.level() == LevelPort;
        checked += node.level() == LevelChannel && node.chan().Checked == 1;
    });
    print(out_, "Collecting from " + std::to_string(ports) + " COM ports, " + std::to_string(checked) +
                    " checked channels; archiving " + (settings.SaveToDB ? "on" : "off") +
                    (spool ? std::string(" with the spool ") + spool->path() : std::string()) +
                    (settings.ParallelPorts ? "; the ports poll in parallel" : "") + ".\n");
    if (publisher)
        print(out_, "Publishing every read to the MQTT broker " + publisher->broker() +
                        (publisher->tls() ? " (TLS)" : "") + " as " + publisher->clientId() + "; status on " +
                        publisher->statusTopic() + ".\n");

    // Ports that will not open are named now with the reason; their channels fail at every read.
    const std::string portsDir = portsDirectory();
    // Every port is diagnosed once, before the workers start, so the reason appears before any
    // read fails.
    tree.forEach([&](const ConfigNode& node) {
        if (node.level() != LevelPort)
            return;
        const std::string name = common::cp1251ToUtf8(node.com().PortName.view());
        const PortDiagnosis diagnosis = diagnosePort(name, portsDir);
        if (diagnosis.cause != PortDiagnosis::Cause::Opens)
            print(err_, diagnosisLine(name, diagnosis) + " Its channels fail at every read" +
                            (settings.ReopenPorts ? "; it is tried again every 1..30 s.\n" : ".\n"));
    });

    const auto started = Clock::now();
    // With no --seconds there is no deadline, and only a stop request ends the loop.
    const std::optional<Clock::time_point> deadline =
        commandLine_.seconds ? std::optional(started + std::chrono::seconds(*commandLine_.seconds))
                             : std::nullopt;
    polling.preparePorts();
    if (publisher)
        publisher->start();
    polling.startWorkers();
    collecting_ = true;

    auto finished = [&] { return stop.requested() || (deadline && Clock::now() >= *deadline); };
    std::optional<ProgressLine> progress;
    // The progress line is told whether the output is a terminal.
    if (!commandLine_.quiet)
        progress.emplace(out_, isatty(fileno(out_)) == 1, std::chrono::seconds(commandLine_.progressSeconds));
    auto figures = [&] {
        ProgressFigures f =
            sumTallies(tallies_.snapshot(), std::chrono::duration<double>(Clock::now() - started).count());
        if (spool)
            f.waitingInSpool = spool->status().waiting;
        return f;
    };
    std::size_t reportedFailures = 0;
    while (!finished()) {
        ui.runUntil(finished, uiSlice);
        // No progress line appears before the first progressSeconds have passed since collection
        // started.
        if (progress && Clock::now() - started >= std::chrono::seconds(commandLine_.progressSeconds))
            progress->update(Clock::now(), figures());
        // endedWorkers returns every failure so far; starting at reportedFailures prints each one
        // once, and max keeps the index from moving back.
        const std::vector<WorkerFailure> ended = polling.endedWorkers();
        for (std::size_t i = reportedFailures; i < ended.size(); ++i)
            print(err_, "Port " + common::cp1251ToUtf8(ended[i].portName) +
                            ": its polling worker ended by an error: " + ended[i].what + "\n");
        reportedFailures = std::max(reportedFailures, ended.size());
    }

    if (progress)
        progress->finish();
    print(out_, "Stopping...\n");
    // The UI events are processed while the workers stop. The returned list also holds the
    // failures already reported, so printing resumes at reportedFailures.
    const std::vector<WorkerFailure> failures = polling.stopWorkers([&] { ui.processEvents(); });
    collecting_ = false;
    // The publisher stops after the workers, so no observe call can arrive after it has stopped.
    if (publisher)
        publisher->stop([&] { ui.processEvents(); });
    // Runs what was posted during shutdown before the summary is taken.
    ui.processEvents();
    for (std::size_t i = reportedFailures; i < failures.size(); ++i)
        print(err_, "Port " + common::cp1251ToUtf8(failures[i].portName) +
                        ": its polling worker ended by an error: " + failures[i].what + "\n");
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The snapshot is taken after the workers stopped, so it holds every counted read.
    print(out_, formatSummary(tallies_.snapshot(), settings.SaveToDB, seconds));
    if (publisher) {
        const mqtt::MqttCounts c = publisher->counts();
        print(out_, "MQTT broker " + publisher->broker() + ": " + std::to_string(c.published) +
                        " values published, " + std::to_string(c.dropped) + " dropped.\n");
    }
    if (spool) {
        const SpoolStatus st = spool->status();
        print(out_, "Spool " + spool->path() + ": " + std::to_string(st.spooled) + " values kept, " +
                        std::to_string(st.delivered) + " delivered, " + std::to_string(st.waiting) +
                        " waiting for the next run, " + std::to_string(st.dropped) +
                        " dropped at the limit, " + std::to_string(st.lost) + " lost.\n");
    }
    return ExitOk;
}

int runCreateDatabase(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
    const TCollectorSettings settings = loadSettings(commandLine.settingsPath, err);
    // Unlike collection, which answers Ok or Cancel on the error stream, database creation answers
    // Yes or No and prompts on the output stream.
    common::ConsoleOperator prompt(commandLine.yes ? common::Answer::Yes : common::Answer::No, out);
    const DbGridValues grid{settings.IP, settings.Name, settings.User, settings.Password,
                            std::to_string(settings.Port)};
    // Failed leaves the switch and falls through to ExitCreateFailed, as does any result not
    // listed.
    switch (createDatabaseJob(grid, prompt)) {
    case CreateDatabaseResult::Created:
        return ExitOk;
    case CreateDatabaseResult::Declined:
        return ExitCreateDeclined;
    case CreateDatabaseResult::Failed:
        break;
    }
    return ExitCreateFailed;
}

int runHeadless(int argc, char** argv) {
    CommandLine commandLine;
    try {
        // argv[0] is skipped: parseCommandLine sees only the arguments.
        commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), programDirectory());
    } catch (const UsageError& e) {
        print(stderr, std::string("Brennik: ") + e.what() + "\n\n" + usageText());
        return ExitUsage;
    }
    try {
        // Help needs no settings file, so a wrong --settings path with --help still prints the
        // usage.
        if (commandLine.mode != CommandLine::Mode::Help)
            requireGivenSettingsFile(commandLine);
    } catch (const UsageError& e) {
        print(stderr, std::string("Brennik: ") + e.what() + ".\n");
        return ExitUsage;
    }
    try {
        switch (commandLine.mode) {
        case CommandLine::Mode::Help:
            print(stdout, usageText());
            return ExitOk;
        case CommandLine::Mode::CreateDatabase:
            return runCreateDatabase(commandLine, stdout, stderr);
        case CommandLine::Mode::Collect: {
            StopRequest stop;
            SignalStop signals(stop); // before any other thread of the process starts
            HeadlessCollector collector(commandLine, stdout, stderr);
            return collector.run(stop);
        }
        }
    } catch (const std::exception& e) {
        print(stderr, std::string("Brennik: ") + e.what() + "\n");
    }
    // Reached only when an exception escaped the chosen mode.
    return ExitError;
}

} // namespace brennik::app
