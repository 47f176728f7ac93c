/*
 * Runs a throwaway MariaDB server for tests in a private folder under TMPDIR or /tmp. The
 * constructor first removes folders left by ended runs, then creates and flock-locks its own
 * folder and runs mariadb-install-db into it. start() picks a loopback port, forks mariadbd
 * through the Launcher thread, waits until root answers over the unix socket, and creates the test
 * user once. Helpers open a fresh root connection per call for admin SQL. The general query log is
 * parsed, without administrator connections, to show what clients sent, and freeze, thaw, stop and
 * kill act on the child by signals.
 */
#include "testsupport/mariadb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Only directories with this prefix are considered by removeAbandonedFolders.
constexpr const char* kFolderPrefix = "brennik-mariadb-";
constexpr auto kStartTimeout = 120s;
constexpr auto kStopTimeout = 120s;
// Extra server options kept small for tests: a small log file and buffer pool, no flush per commit.
const std::vector<std::string> kInnodbOptions = {
    "--innodb-log-file-size=8M",
    "--innodb-buffer-pool-size=32M",
    "--innodb-flush-log-at-trx-commit=2",
};

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Each name is tried in every PATH directory and then in the extra ones before the next name is
// tried, so a first name in /usr/bin beats a second name on PATH; the error names only the first.
fs::path findProgram(const std::vector<std::string>& names, const std::vector<std::string>& extraDirs) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        std::string dir;
        while (std::getline(list, dir, ':')) {
            if (!dir.empty()) {
                dirs.push_back(dir);
            }
        }
    }
    dirs.insert(dirs.end(), extraDirs.begin(), extraDirs.end());
    for (const auto& name : names) {
        for (const auto& dir : dirs) {
            fs::path candidate = fs::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    throw std::runtime_error("MariaDB program not found: " + names.front());
}

// Returns the bytes from offset `from` to the end, or an empty string for a missing file or a
// `from` at or past the end; e.g. a 100-byte log read from 60 gives its last 40 bytes. The final
// resize keeps only what was actually read.
std::string readFile(const fs::path& path, std::size_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    if (from >= size) {
        return {};
    }
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(size - from, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Keeps the last n bytes, so that long logs fit in an exception message.
std::string tail(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// Starts `argv` with stdout and stderr appended to `logPath`. With `tieToThread` the child gets
// SIGTERM when the calling thread ends, so a crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath, bool tieToThread) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // O_APPEND lets relaunches add to one log; O_CLOEXEC applies only to this descriptor, not to
    // its dup2 copies on 1 and 2, which survive exec.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        throw std::runtime_error(errnoText("cannot open " + logPath.string()));
    }
    // Taken before fork so that the child can tell whether the parent ended before prctl took
    // effect, in which case no death signal would ever come.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log);
        throw std::runtime_error(errnoText("fork"));
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        if (tieToThread) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(126);
            }
        }
        // stdin reads from /dev/null; if that cannot be opened, the inherited stdin stays.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
        }
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(log);
    return pid;
}

// Renders a waitpid status for messages, e.g. "exit code 1" or "signal 9".
std::string describeStatus(int status) {
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

// Binding port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// closed before mariadbd binds, so another process may take the port meanwhile; start() retries on
// "Address already in use".
unsigned freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(errnoText("socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The message is built before close, which may change errno.
        const std::string failure = errnoText("bind to a free loopback port");
        ::close(fd);
        throw std::runtime_error(failure);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// TMPDIR is used only when it is shorter than 60 bytes, leaving room for the folder and socket
// names within that limit; otherwise /tmp is used.
fs::path baseFolder() {
    // A unix socket path may hold at most 107 bytes.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0' && std::strlen(tmp) < 60) {
        return tmp;
    }
    return "/tmp";
}

// Folders of earlier runs whose owner has ended (its lock is free) are removed.
void removeAbandonedFolders(const fs::path& base) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0 || !entry.is_directory(ec)) {
            continue;
        }
        // A folder is being made for a few moments before its owner locks it: only folders left
        // alone for a while are looked at.
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), ec);
        if (ec || age < 10min) {
            continue;
        }
        const fs::path lockPath = entry.path() / "owner.lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (age < 1h) { // half-made by a run that ended at once, or not ours to judge yet
                continue;
            }
        } else {
            // The lock is free only when no open descriptor holds it; an owner keeps lockFd_
            // locked for its whole life, and the kernel releases it when the owner process ends.
            const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (!abandoned) {
                continue;
            }
        }
        std::error_code removeError;
        // A folder that cannot be removed is reported, and the sweep goes on.
        fs::remove_all(entry.path(), removeError);
        if (removeError) {
            std::cerr << "MariaDbServer: cannot remove abandoned " << entry.path() << ": "
                      << removeError.message() << '\n';
        }
    }
}

// Lines the server writes when it opens the general log: the version banner, the port line and the
// column headings.
bool isHeaderLine(std::string_view line) {
    return line.rfind("Tcp port:", 0) == 0 || line.rfind("Time ", 0) == 0 || line.rfind("Time\t", 0) == 0 ||
           (line.find(", Version: ") != std::string_view::npos &&
            line.find("started with:") != std::string_view::npos);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses "<time>\t <id> <command>\t<argument>" or "\t\t <id> <command>\t<argument>".
bool parseEntry(std::string_view line, GeneralLogEntry& entry) {
    std::size_t i = 0;
    if (!line.empty() && line[0] != '\t') {
        // "yymmdd hh:mm:ss" with the hour padded by a blank.
        const std::size_t tab = line.find('\t');
        // A timestamp is 13 to 16 characters before the tab, starting with a digit and holding
        // only digits, blanks and colons; "yymmdd hh:mm:ss" is 15.
        if (tab == std::string_view::npos || tab < 13 || tab > 16 || !isDigit(line[0])) {
            return false;
        }
        for (std::size_t k = 0; k < tab; ++k) {
            if (!isDigit(line[k]) && line[k] != ' ' && line[k] != ':') {
                return false;
            }
        }
        i = tab;
    }
    while (i < line.size() && line[i] == '\t') {
        ++i;
    }
    while (i < line.size() && line[i] == ' ') {
        ++i;
    }
    const std::size_t idStart = i;
    while (i < line.size() && isDigit(line[i])) {
        ++i;
    }
    // The id must be digits followed by a blank; e.g. "\t\t 12 Query\tSELECT 1" gives connection
    // 12, command "Query" and argument "SELECT 1".
    if (i == idStart || i >= line.size() || line[i] != ' ') {
        return false;
    }
    entry.connection = std::stoi(std::string(line.substr(idStart, i - idStart)));
    ++i;
    const std::size_t tab = line.find('\t', i);
    const std::string_view command =
        line.substr(i, tab == std::string_view::npos ? std::string_view::npos : tab - i);
    // An uppercase first letter keeps continuation lines out: "5 rows here" would parse as id 5,
    // but its command "rows here" is rejected.
    if (command.empty() || !std::isupper(static_cast<unsigned char>(command[0]))) {
        return false;
    }
    entry.command = std::string(command);
    entry.argument = tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1));
    return true;
}

} // namespace

// The thread that starts server processes. A server is tied to the thread that forked it (it gets
// SIGTERM when that thread ends), so servers are forked here, on a thread that lives exactly as
// long as the MariaDbServer, whichever test thread asks for the start.
class MariaDbServer::Launcher {
public:
    // thread_ is declared last, so the mutex, condition and queue are built before run() starts on
    // the new thread.
    Launcher() : thread_([this] { run(); }) {}
    ~Launcher() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // done_ is set under the lock so that run() cannot miss it between its check and its
            // wait.
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Queues the fork for the launcher thread and blocks until it has run. The task may capture
    // argv and logPath by reference because this call waits for it, and a throw from spawn comes
    // back through pid.get().
    pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath) {
        std::packaged_task<pid_t()> task([&] { return testsupport::spawn(argv, logPath, true); });
        std::future<pid_t> pid = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
        return pid.get();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return done_ || !tasks_.empty(); });
            // Returns only when done_ is set and the queue is empty, so tasks queued before
            // destruction still run.
            if (tasks_.empty()) {
                return;
            }
            std::packaged_task<pid_t()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // The lock is released while forking so that other callers can queue meanwhile.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<pid_t()>> tasks_;
    bool done_ = false;
    std::thread thread_;
};

MariaDbServer::MariaDbServer() : launcher_(std::make_unique<Launcher>()) {
    const fs::path base = baseFolder();
    removeAbandonedFolders(base);
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(errnoText("mkdtemp " + pattern));
    }
    folder_ = pattern;
    const fs::path lockPath = folder_ / "owner.lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    try {
        // The lock is taken at once; until then a sweep from another run sees an unlocked folder,
        // which the 10-minute age rule guards against.
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            throw std::runtime_error(errnoText("cannot lock " + lockPath.string()));
        }
        install();
    } catch (...) {
        if (lockFd_ >= 0) {
            ::close(lockFd_);
        }
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw;
    }
}

MariaDbServer::~MariaDbServer() {
    try {
        // Stopping comes first so that the server no longer writes into the folder while it is
        // removed; the lock is released last so that no sweep starts on a half-removed folder.
        stop();
    } catch (const std::exception& e) {
        std::cerr << "MariaDbServer: stopping failed: " << e.what() << '\n';
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (ec) {
        std::cerr << "MariaDbServer: cannot remove " << folder_ << ": " << ec.message() << '\n';
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

// Runs the installer in the foreground, not tied to the launcher thread, and waits for it; a
// failure raises the last 4000 bytes of install.log.
void MariaDbServer::install() {
    fs::create_directory(temporaryDirectory());
    std::vector<std::string> argv = {
        findProgram({"mariadb-install-db", "mysql_install_db"}, {"/usr/bin", "/usr/local/bin"}).string(),
        "--no-defaults",
        "--auth-root-authentication-method=normal",
        "--skip-test-db",
        "--datadir=" + dataDirectory().string(),
        "--tmpdir=" + temporaryDirectory().string(),
    };
    if (::geteuid() == 0) {
        argv.push_back("--user=root");
    }
    argv.insert(argv.end(), kInnodbOptions.begin(), kInnodbOptions.end());
    const fs::path log = folder_ / "install.log";
    const pid_t pid = spawn(argv, log, false);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(errnoText("waitpid"));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("mariadb-install-db failed (" + describeStatus(status) + "):\n" +
                                 tail(readFile(log), 4000));
    }
}

// Only forks: pid_ is set, but the server may not answer yet, which waitUntilAnswering checks. Its
// stdout and stderr go to mariadbd.out and its error log to error.log.
void MariaDbServer::launch() {
    std::vector<std::string> argv = {
        findProgram({"mariadbd", "mysqld"}, {"/usr/sbin", "/usr/libexec", "/usr/local/sbin"}).string(),
        "--no-defaults",
        "--datadir=" + dataDirectory().string(),
        "--tmpdir=" + temporaryDirectory().string(),
        "--socket=" + socketPath(),
        "--port=" + std::to_string(port_),
        "--bind-address=127.0.0.1",
        "--lower-case-table-names=1",
        "--character-set-server=utf8mb4",
        "--collation-server=utf8mb4_general_ci",
        "--general-log=1",
        "--general-log-file=" + (dataDirectory() / "general.log").string(),
        "--pid-file=" + (folder_ / "mysqld.pid").string(),
        "--log-error=" + (folder_ / "error.log").string(),
        "--skip-name-resolve",
    };
    if (::geteuid() == 0) {
        argv.push_back("--user=root");
    }
    argv.insert(argv.end(), kInnodbOptions.begin(), kInnodbOptions.end());
    // Forked on the launcher thread, so the death signal follows that thread rather than the
    // caller's.
    pid_ = launcher_->spawn(argv, folder_ / "mariadbd.out");
}

// Polls every 100 ms until the deadline. A server that has exited is reaped (pid_ becomes -1) and
// reported with its status; otherwise a root connection over the socket is tried with a 5-second
// connect timeout, and the first success returns true. On timeout, the last connection error goes
// into failure and the server is stopped.
bool MariaDbServer::waitUntilAnswering(std::string& failure) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    common::MySqlParams probe = adminParams();
    probe.connectTimeoutSeconds = 5;
    std::string lastError;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure = "mariadbd ended during start-up (" + describeStatus(status) + ")";
            return false;
        }
        try {
            common::MySqlConnection connection(probe);
            return true;
        } catch (const common::DbError& e) {
            lastError = e.what();
        }
        std::this_thread::sleep_for(100ms);
    }
    failure =
        "mariadbd did not answer within " + std::to_string(kStartTimeout.count()) + " s (" + lastError + ")";
    stop();
    return false;
}

void MariaDbServer::start() {
    if (isRunning()) {
        return;
    }
    std::string failure;
    // Up to five attempts. The first reuses a port chosen earlier, so a restart keeps the port
    // that params() handed out, and each retry picks a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port_ == 0 || attempt > 0) {
            port_ = freeLoopbackPort();
        }
        // The error log's size before launch, so that only this attempt's lines are examined
        // below.
        const std::size_t errorLogStart = readFile(folder_ / "error.log").size();
        launch();
        if (waitUntilAnswering(failure)) {
            // The user lives in the data directory, so it is created once and survives restarts.
            if (!userCreated_) {
                createTestUser();
                userCreated_ = true;
            }
            return;
        }
        const std::string log = readFile(folder_ / "error.log", errorLogStart);
        failure += "\n" + tail(log, 4000);
        // Someone else took the port between choosing and binding it: try another one.
        if (log.find("Address already in use") == std::string::npos) {
            break;
        }
    }
    throw std::runtime_error("private MariaDB server did not start: " + failure);
}

namespace {

// Whether every thread of `pid` has stopped (state T in /proc/<pid>/task/<tid>/stat): a stop
// signal takes effect on a running thread only when it next enters the kernel.
bool allThreadsStopped(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the last ')' and a blank; e.g. "42 (mariadbd) T 1 ..." gives 'T'.
        const std::size_t end = line.rfind(')'); // the name may hold spaces and parentheses
        if (end == std::string::npos || end + 2 >= line.size())
            continue; // the thread has ended meanwhile
        const char state = line[end + 2];
        if (state != 'T' && state != 't')
            return false;
    }
    // A task directory that cannot be read counts as not stopped.
    return !error;
}

} // namespace

void MariaDbServer::freeze() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGSTOP);
    // Returns once the server can no longer answer, so that a statement sent next meets it frozen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for up to 10 s; after that it returns even if some thread still
    // runs.
    while (!allThreadsStopped(pid_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void MariaDbServer::thaw() {
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

void MariaDbServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    // A stopped process acts on SIGTERM only once it is continued, so thaw comes first.
    thaw();
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means the child has already been reaped.
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            break;
        }
        // After 120 s of 20 ms polls, the server is killed and reaped.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
}

// Ends the server with SIGKILL and waits for it, without any shutdown of its own.
void MariaDbServer::kill() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Also reaps a server that has ended and forgets its pid.
bool MariaDbServer::isRunning() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void MariaDbServer::createTestUser() {
    common::MySqlConnection admin(adminParams());
    const std::string account = "'" + admin.escape(user()) + "'";
    const std::string secret = "'" + admin.escape(password()) + "'";
    // The account is made for host '%' and for 'localhost', so that both TCP connections and
    // socket connections (host localhost) match it.
    for (const char* host : {"%", "localhost"}) {
        const std::string who = account + "@'" + host + "'";
        admin.execute("CREATE USER " + who + " IDENTIFIED BY " + secret);
        admin.execute("GRANT ALL PRIVILEGES ON *.* TO " + who + " WITH GRANT OPTION");
    }
    // The administrator stays reachable over the private socket only.
    const common::MySqlResult others =
        admin.query("SELECT Host FROM mysql.user WHERE User = 'root' AND Host <> 'localhost'");
    // Every root account except 'localhost' is dropped.
    for (std::size_t r = 0; r < others.rowCount(); ++r) {
        admin.execute("DROP USER 'root'@'" + admin.escape(others.text(r, 0)) + "'");
    }
}

// Test-user connection over TCP to the chosen port.
common::MySqlParams MariaDbServer::params(std::string_view database) const {
    common::MySqlParams p;
    p.host = host();
    p.port = port_;
    p.user = user();
    p.password = password();
    p.database = std::string(database);
    return p;
}

// The same account over the unix socket: host localhost and port 0.
common::MySqlParams MariaDbServer::socketParams(std::string_view database) const {
    common::MySqlParams p = params(database);
    p.host = "localhost";
    p.port = 0;
    p.socket = socketPath();
    return p;
}

// Root over the unix socket, with no password set.
common::MySqlParams MariaDbServer::adminParams(std::string_view database) const {
    common::MySqlParams p;
    p.host = "localhost";
    p.socket = socketPath();
    p.user = "root";
    p.database = std::string(database);
    return p;
}

// Each of these helpers opens its own root connection, which ends when the helper returns.
void MariaDbServer::createDatabase(std::string_view name) {
    common::MySqlConnection admin(adminParams());
    admin.createDatabase(name, "utf8mb4");
}

void MariaDbServer::dropDatabaseIfExists(std::string_view name) {
    common::MySqlConnection admin(adminParams());
    admin.execute("DROP DATABASE IF EXISTS " + common::MySqlConnection::quoteIdentifier(name));
}

bool MariaDbServer::databaseExists(std::string_view name) {
    common::MySqlConnection admin(adminParams());
    const std::string sql = "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                            admin.escape(name) + "'";
    return !admin.query(sql).empty();
}

void MariaDbServer::runSql(std::string_view sql, std::string_view database) {
    common::MySqlConnection admin(adminParams(database));
    admin.execute(sql);
}

common::MySqlResult MariaDbServer::query(std::string_view sql, std::string_view database) {
    common::MySqlConnection admin(adminParams(database));
    return admin.query(sql);
}

// The general log's current size, or 0 when it is missing; passing it to generalLogEntries later
// shows only what was logged after.
std::size_t MariaDbServer::generalLogMark() const {
    std::error_code ec;
    const auto size = fs::file_size(dataDirectory() / "general.log", ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

std::vector<GeneralLogEntry> MariaDbServer::generalLogEntries(std::size_t from) const {
    // The whole log is read so that administrator connections opened before `from` are known.
    const std::string text = readFile(dataDirectory() / "general.log");
    std::vector<GeneralLogEntry> entries;
    std::set<int> adminConnections;
    bool lastKept = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        const std::size_t lineStart = start;
        start = end + 1;
        GeneralLogEntry entry;
        if (parseEntry(line, entry)) {
            // A Connect as root@... marks its id as an administrator connection, and any other
            // Connect on the same id clears the mark, so a later client with that id is not
            // hidden.
            if (entry.command == "Connect" && entry.argument.rfind("root@", 0) == 0) {
                adminConnections.insert(entry.connection);
            } else if (entry.command == "Connect") {
                adminConnections.erase(entry.connection);
            }
            // A line is kept only if it starts at or after `from` and its connection is not an
            // administrator's; the flag also decides whether the following continuation lines are
            // appended.
            lastKept = lineStart >= from && adminConnections.count(entry.connection) == 0;
            if (lastKept) {
                entries.push_back(std::move(entry));
            }
        } else if (isHeaderLine(line)) {
            lastKept = false;
        } else if (lastKept) {
            // A statement that spans several lines.
            entries.back().argument += '\n';
            entries.back().argument += line;
        }
    }
    return entries;
}

// Keeps only the text of Query entries, e.g. "SELECT 1", and drops Connect and other commands.
std::vector<std::string> MariaDbServer::readGeneralLog(std::size_t from) const {
    std::vector<std::string> statements;
    for (auto& entry : generalLogEntries(from)) {
        if (entry.command == "Query") {
            statements.push_back(std::move(entry.argument));
        }
    }
    return statements;
}

std::string MariaDbServer::errorLog() const {
    return readFile(folder_ / "error.log");
}

} // namespace testsupport
