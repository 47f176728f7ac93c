/*
 * Runs a private Galera cluster of MariaDB servers on the loopback interface for tests. The
 * constructor makes a locked temporary folder with one subfolder per node, picks a random block of
 * free ports (four per node) and initializes node 0's data folder. start() then launches the nodes
 * in order, bootstrapping the first one only when none is running, and polls each one until it
 * reports Synced. Servers are forked on a Launcher thread, so they are killed when that thread
 * ends, and when the process runs as root they run as the "mysql" account. GaleraEnvironment finds
 * or installs the provider library once, builds one 3-node cluster on first use, and keeps any
 * start failure so later tests fail at once.
 */
#include "testsupport/galera_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// removeAbandonedFolders only looks at folder entries whose names start with this prefix.
constexpr const char* kFolderPrefix = "brennik-galera-";
// Limits how long waitUntilSynced polls one node; kStopTimeout limits how long stop waits for one
// node's SIGTERM shutdown before it sends SIGKILL.
constexpr auto kSyncTimeout = 180s;
constexpr auto kStopTimeout = 120s;
// Ports are taken from here: below the ephemeral range (32768 and up on Linux), and apart from the
// range the MQTT tests' private brokers take theirs from (20000-31999): a node's transfer ports are
// bound only during a transfer, and a broker started meanwhile must not take one.
constexpr unsigned kLowestPort = 10000;
// One past the last port used: blocks start at most at kHighestPort - span. With 3 nodes (span 12)
// the highest start is 19988, and the highest port is 19999.
constexpr unsigned kHighestPort = 20000;
// The constructor fills each Node with four consecutive ports in this order: at, at+1, at+2, at+3.
constexpr unsigned kPortsPerNode = 4; // client, group, IST, SST

// Reads errno when called, so call it right after the failing call and before anything that may
// change errno.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Names are tried in order of preference across all folders, so "mariadbd" in any folder wins over
// "mysqld" in an earlier one. PATH entries come before extraDirs. Empty PATH entries are skipped,
// so the current folder is never searched through them. The error names only the first name.
fs::path findProgram(const std::vector<std::string>& names, const std::vector<std::string>& extraDirs) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        std::string dir;
        while (std::getline(list, dir, ':'))
            if (!dir.empty())
                dirs.push_back(dir);
    }
    dirs.insert(dirs.end(), extraDirs.begin(), extraDirs.end());
    for (const auto& name : names)
        for (const auto& dir : dirs) {
            fs::path candidate = fs::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    throw std::runtime_error("MariaDB program not found: " + names.front());
}

// Returns the whole file, or an empty string when it cannot be opened.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the last n bytes, which may cut a line or a multi-byte character in half.
std::string tail(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// Turns a waitpid status into text for error messages. A server killed by SIGKILL gives "signal
// 9", and a child that ran _exit(127) gives "exit code 127".
std::string describeStatus(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Whether nothing is bound to 127.0.0.1:`port` (nor lingers on it in TIME_WAIT).
bool portFree(unsigned port) {
    // If no socket can be made, the port counts as taken and the port search just tries another
    // block.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The socket is closed right away, so the answer holds only for this moment, and another
    // process may still bind the port before the server does.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Whether every folder on the way to `path` may be passed through by any account.
bool passableByAll(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    if (ec)
        return false;
    // Walks from the absolute path up to the root and needs the execute bit for others on each
    // folder. For example, TMPDIR=/home/me/tmp fails if /home/me is 0700.
    for (; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
        // parent_path of "/" is "/" again, so without this break the loop would never end.
        if (at == at.root_path())
            break;
    }
    return true;
}

// `forOthers`: the servers run as another account, which must reach the folder.
fs::path baseFolder(bool forOthers) {
    // A unix socket path may hold at most 107 bytes.
    if (const char* tmp = std::getenv("TMPDIR");
        tmp != nullptr && *tmp != '\0' && std::strlen(tmp) < 50 && (!forOthers || passableByAll(tmp)))
        return tmp;
    // Used when TMPDIR is unset, empty, 50 bytes or longer, or unreachable for the server account.
    // The socket path adds about 40 bytes to the base ("/brennik-galera-XXXXXX" + "/node1" +
    // "/mysqld.sock").
    return "/tmp";
}

// Folders of earlier runs whose owner has ended (its lock is free) are removed.
void removeAbandonedFolders(const fs::path& base) {
    // Errors go to ec, so an unreadable base yields no entries instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0 || !entry.is_directory(ec))
            continue;
        // Folders younger than ten minutes are skipped. This covers a live owner between mkdtemp
        // and its flock of owner.lock.
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), ec);
        if (ec || age < 10min)
            continue;
        const fs::path lockPath = entry.path() / "owner.lock";
        // Without a lock file, the owner may have failed before creating it, so the folder is
        // removed only once it is an hour old.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (age < 1h)
                continue;
        } else {
            // The owner holds this exclusive flock on its open descriptor for the cluster's whole
            // life. Getting it means no live process holds it, and closing the descriptor releases
            // it again.
            const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (!abandoned)
                continue;
        }
        std::error_code removeError;
        // Errors are ignored, so a folder this account may not delete simply stays.
        fs::remove_all(entry.path(), removeError);
    }
}

// How a child is started: as which account, and whether it dies with the thread that forked it.
struct ChildCredentials {
    // With drop set, the child switches to uid and gid before exec; otherwise uid and gid are not
    // used.
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Starts `argv` with stdout and stderr appended to `logPath`, as the account of `credentials`. With
// `tieToThread` the child is killed when the calling thread ends.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath,
            const ChildCredentials& credentials, bool tieToThread) {
    // The pointers point into argv's strings, which stay alive until exec because the child has
    // its own copy of memory.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // O_APPEND means every start of the same node adds to the same log. The dup2 copies onto 1 and
    // 2 do not carry O_CLOEXEC, so only those copies survive exec.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        throw std::runtime_error(errnoText("cannot open " + logPath.string()));
    // On failure the descriptor is closed and nothing is forked.
    if (credentials.drop && ::fchown(log, credentials.uid, credentials.gid) != 0) {
        ::close(log);
        throw std::runtime_error(errnoText("cannot hand " + logPath.string() + " to the server's account"));
    }
    // Taken before fork so the child can tell whether this parent already ended before
    // PR_SET_PDEATHSIG was in place.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log);
        throw std::runtime_error(errnoText("fork"));
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls (raw system calls) until exec. The account changes
        // first: a change of credentials clears the parent-death signal.
        if (credentials.drop) {
            // Raw system calls change only the calling thread, which is the child's only thread.
            // Supplementary groups are cleared, then gid is set before uid, because after setuid
            // the process may no longer change its group. Exit codes 125 (credentials), 126
            // (parent gone) and 127 (exec failed) appear in describeStatus output.
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, credentials.gid) != 0 ||
                ::syscall(SYS_setuid, credentials.uid) != 0)
                ::_exit(125);
        }
        if (tieToThread) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent ended between fork and prctl, no death signal will ever come, so the
            // child gives up.
            if (::getppid() != parent)
                ::_exit(126);
        }
        // Standard input reads from /dev/null, so a server never reads the test's terminal.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(log);
    // The caller must reap this pid with waitpid (waitFor, isRunning, waitUntilSynced or stop), or
    // the child stays a zombie.
    return pid;
}

// Retries when a signal interrupts the wait and returns the raw status for WIFEXITED and related
// macros.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(errnoText("waitpid"));
    return status;
}

// Gives `path` and everything below it to the account.
void handOver(const fs::path& path, uid_t uid, gid_t gid) {
    // lchown changes symlinks themselves without following them, and the recursive iterator does
    // not enter symlinked folders. The first failure throws and leaves the tree partly handed
    // over.
    if (::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error(errnoText("chown " + path.string()));
    if (fs::is_directory(path) && !fs::is_symlink(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (::lchown(entry.path().c_str(), uid, gid) != 0)
                throw std::runtime_error(errnoText("chown " + entry.path().string()));
}

// The command runs through the shell with stderr merged into the output. status is the pclose wait
// status, or -1 when popen fails; in that case the returned text is the error.
std::string runCapturing(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return errnoText("popen");
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    status = ::pclose(pipe);
    return output;
}

} // namespace

// The thread that forks the servers: each is killed when the thread that forked it ends, so they are
// forked here, on a thread that lives exactly as long as the cluster object.
class GaleraCluster::Launcher {
public:
    // thread_ is declared last, so the mutex, condition variable and queue exist before run()
    // starts on the new thread.
    Launcher() : thread_([this] { run(); }) {}
    // run drains the queue before it returns, so a spawn queued before destruction still finishes.
    // When the thread ends, every server forked on it gets SIGKILL.
    ~Launcher() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Queues the fork on the launcher thread and blocks until it is done. The reference captures
    // stay valid because get() waits. An exception thrown by testsupport::spawn is rethrown by
    // get(). Calling this from the launcher thread itself would wait forever.
    pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath, const ChildCredentials& c) {
        std::packaged_task<pid_t()> task([&] { return testsupport::spawn(argv, logPath, c, true); });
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
            // Returns only when done_ is set and the queue is empty.
            wake_.wait(lock, [this] { return done_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            std::packaged_task<pid_t()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // The lock is released while the fork runs, so other threads can queue their tasks
            // meanwhile.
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

// Returns the first readable library among these fixed locations, or an empty string when none is
// readable.
std::string GaleraCluster::providerPath() {
    for (const char* p : {"/usr/lib/galera/libgalera_smm.so", "/usr/lib/galera-4/libgalera_smm.so",
                          "/usr/lib64/galera-4/libgalera_smm.so", "/usr/lib64/galera/libgalera_smm.so",
                          "/usr/lib/x86_64-linux-gnu/galera/libgalera_smm.so"})
        if (::access(p, R_OK) == 0)
            return p;
    return {};
}

// If the library is missing, runs the setup script with bash, with its path in single quotes. Each
// quote becomes '\'', so /opt/it's.sh gives '/opt/it'\''s.sh'. stdin is /dev/null, so a prompt
// cannot wait for input. Success is judged only by whether the library is found afterwards, not by
// the exit status. On failure it returns empty and fills failure.
std::string GaleraCluster::ensureProvider(const std::string& setupScript, std::string& failure) {
    std::string provider = providerPath();
    if (!provider.empty())
        return provider;
    if (::access(setupScript.c_str(), R_OK) != 0) {
        failure = "galera-4 is not installed, and the setup script " + setupScript + " is missing";
        return {};
    }
    int status = 0;
    std::string quoted = "'";
    for (char c : setupScript)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string output = runCapturing("bash " + quoted + " </dev/null", status);
    provider = providerPath();
    if (provider.empty())
        failure = "galera-4 is not installed and " + setupScript + " could not install it (" +
                  describeStatus(status) + "):\n" + tail(output, 3000);
    return provider;
}

GaleraCluster::GaleraCluster(int nodes, std::string provider)
    : launcher_(std::make_unique<Launcher>()), provider_(std::move(provider)) {
    // With 9 nodes the port block spans 36 ports.
    if (nodes < 1 || nodes > 9)
        throw std::runtime_error("a private Galera cluster has 1 to 9 nodes");
    if (provider_.empty())
        throw std::runtime_error("the Galera library libgalera_smm.so is not installed (package galera-4)");
    // When running as root, the servers run as the "mysql" account, and the folders are handed
    // over to it.
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("mysql");
        if (account == nullptr)
            throw std::runtime_error("running as root, but there is no account \"mysql\" to run the servers");
        serverUid_ = account->pw_uid;
        serverGid_ = account->pw_gid;
        dropPrivileges_ = true;
    }
    // dropPrivileges_ is passed so that TMPDIR is used only if the server account can pass through
    // it.
    const fs::path base = baseFolder(dropPrivileges_);
    removeAbandonedFolders(base);
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(errnoText("mkdtemp " + pattern));
    folder_ = pattern;
    const fs::path lockPath = folder_ / "owner.lock";
    // The lock is kept until the destructor. Other runs' removeAbandonedFolders use it to tell
    // that this folder is still in use.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Any failure after mkdtemp closes the lock and removes the folder before the exception goes
    // on.
    try {
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error(errnoText("cannot lock " + lockPath.string()));
        // The servers' account must reach its folders (mkdtemp makes the folder 0700).
        if (::chmod(folder_.c_str(), 0755) != 0)
            throw std::runtime_error(errnoText("chmod " + folder_.string()));
        // A block of free ports, from a random place so that parallel test binaries rarely meet.
        std::mt19937 random(
            static_cast<unsigned>(::getpid()) ^
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const unsigned span = kPortsPerNode * static_cast<unsigned>(nodes);
        // Keeps the whole block at or below kHighestPort - 1.
        std::uniform_int_distribution<unsigned> first(kLowestPort, kHighestPort - span);
        bool found = false;
        // Tries up to 200 random starts. A block counts only if every one of its ports binds at
        // the moment of the check.
        for (int attempt = 0; attempt < 200 && !found; ++attempt) {
            const unsigned start = first(random);
            found = true;
            for (unsigned p = start; p < start + span && found; ++p)
                found = portFree(p);
            if (found)
                for (int n = 0; n < nodes; ++n) {
                    const unsigned at = start + kPortsPerNode * static_cast<unsigned>(n);
                    // Fields are client, group, IST and SST port, with pid -1 for "not running".
                    // For example, start 12000 gives node 1 (n=1) the ports 12004 to 12007.
                    nodes_.push_back(Node{at, at + 1, at + 2, at + 3, -1});
                }
        }
        if (!found)
            throw std::runtime_error("no block of free loopback ports for the cluster from 10000 to 19999");
        for (int n = 0; n < nodes; ++n) {
            // Created by this process, so as root they are handed to the server account
            // afterwards.
            fs::create_directories(nodeFolder(n) / "data");
            fs::create_directories(nodeFolder(n) / "tmp");
            if (dropPrivileges_)
                handOver(nodeFolder(n), serverUid_, serverGid_);
        }
        // Only node 0's data folder is initialized with mariadb-install-db here.
        install(0);
    } catch (...) {
        if (lockFd_ >= 0)
            ::close(lockFd_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw;
    }
}

// The order matters. stop() shuts the servers down gracefully, and its errors are only printed.
// Resetting the launcher kills any server still forked on it. The folder is removed next. The lock
// is released last, so no other run treats the folder as abandoned while it is being removed.
GaleraCluster::~GaleraCluster() {
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << "GaleraCluster: stopping failed: " << e.what() << '\n';
    }
    launcher_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (ec)
        std::cerr << "GaleraCluster: cannot remove " << folder_ << ": " << ec.message() << '\n';
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

fs::path GaleraCluster::nodeFolder(int n) const {
    // n is 0-based and the folder name is 1-based: node 0 lives in "node1".
    return folder_ / ("node" + std::to_string(n + 1));
}

unsigned GaleraCluster::port(int n) const {
    // at() throws std::out_of_range for a node number outside the cluster.
    return nodes_.at(static_cast<std::size_t>(n)).clientPort;
}

std::string GaleraCluster::socketPath(int n) const {
    return (nodeFolder(n) / "mysqld.sock").string();
}

void GaleraCluster::install(int n) {
    const fs::path data = nodeFolder(n) / "data";
    std::vector<std::string> argv = {
        findProgram({"mariadb-install-db", "mysql_install_db"}, {"/usr/bin", "/usr/local/bin"}).string(),
        "--no-defaults",
        "--auth-root-authentication-method=normal",
        "--skip-test-db",
        "--datadir=" + data.string(),
        "--tmpdir=" + (nodeFolder(n) / "tmp").string(),
        "--innodb-log-file-size=8M",
        "--innodb-buffer-pool-size=32M",
    };
    const fs::path log = nodeFolder(n) / "install.log";
    // Forked directly, without the launcher (tieToThread false), and waited for at once. A failure
    // reports the tail of install.log.
    const int status = waitFor(spawn(argv, log, {dropPrivileges_, serverUid_, serverGid_}, false));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mariadb-install-db failed for node " + std::to_string(n + 1) + " (" +
                                 describeStatus(status) + "):\n" + tail(readFile(log), 4000));
}

void GaleraCluster::launch(int n, bool bootstrap) {
    Node& node = nodes_.at(static_cast<std::size_t>(n));
    const fs::path folder = nodeFolder(n);
    std::string members;
    for (const Node& other : nodes_)
        members += (members.empty() ? "" : ",") + host() + ":" + std::to_string(other.groupPort);
    if (bootstrap) {
        // This cluster was stopped node 0 last, so node 0 holds the newest state.
        const fs::path state = folder / "data" / "grastate.dat";
        // A missing file reads as empty, so nothing is changed or written.
        std::string text = readFile(state);
        if (const auto at = text.find("safe_to_bootstrap: 0"); at != std::string::npos) {
            // 20 is the length of "safe_to_bootstrap: 1". Galera refuses to bootstrap from a node
            // marked 0.
            text.replace(at, 20, "safe_to_bootstrap: 1");
            std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
        }
    }
    std::vector<std::string> argv = {
        findProgram({"mariadbd", "mysqld"}, {"/usr/sbin", "/usr/libexec", "/usr/local/sbin"}).string(),
        "--no-defaults",
        "--datadir=" + (folder / "data").string(),
        "--tmpdir=" + (folder / "tmp").string(),
        "--socket=" + socketPath(n),
        "--port=" + std::to_string(node.clientPort),
        "--bind-address=" + host(),
        "--lower-case-table-names=1",
        "--character-set-server=utf8mb4",
        "--collation-server=utf8mb4_general_ci",
        "--pid-file=" + (folder / "mysqld.pid").string(),
        "--log-error=" + (folder / "error.log").string(),
        "--skip-name-resolve",
        "--innodb-log-file-size=8M",
        "--innodb-buffer-pool-size=32M",
        "--innodb-flush-log-at-trx-commit=2",
        "--binlog-format=ROW",
        "--default-storage-engine=InnoDB",
        "--innodb-autoinc-lock-mode=2",
        "--wsrep-on=ON",
        "--wsrep-provider=" + provider_,
        "--wsrep-cluster-name=brennik-test",
        "--wsrep-cluster-address=gcomm://" + members,
        "--wsrep-node-name=node" + std::to_string(n + 1),
        "--wsrep-node-address=" + host() + ":" + std::to_string(node.groupPort),
        "--wsrep-provider-options=gmcast.listen_addr=tcp://" + host() + ":" + std::to_string(node.groupPort) +
            ";ist.recv_addr=" + host() + ":" + std::to_string(node.istPort) + ";gcache.size=32M",
        "--wsrep-sst-method=rsync",
        "--wsrep-sst-receive-address=" + host() + ":" + std::to_string(node.sstPort),
    };
    // Only the bootstrapping node starts a new cluster; the others join through the member list.
    if (bootstrap)
        argv.push_back("--wsrep-new-cluster");
    const ChildCredentials credentials{dropPrivileges_, serverUid_, serverGid_};
    // A node that ended without a shutdown (kill -9) has no position in grastate.dat ("seqno: -1"):
    // like the service's start (galera_recovery), learn it from InnoDB first, so that the node can
    // catch up on what it missed from another node's write-set cache (IST) instead of a full copy.
    const std::string state = readFile(folder / "data" / "grastate.dat");
    if (!bootstrap && state.find("seqno:   -1") != std::string::npos) {
        const fs::path recoverLog = folder / "recover.log";
        std::error_code ignored;
        // The old recovery log is removed, so rfind cannot pick up the position from an earlier
        // recovery.
        fs::remove(recoverLog, ignored);
        std::vector<std::string> recover = argv;
        recover.push_back("--wsrep-recover");
        // Comes after the first --log-error; the server uses the last value of a repeated option.
        recover.push_back("--log-error=" + recoverLog.string());
        // Runs through the launcher like the real server, with the same account, and is waited for
        // before the start.
        waitFor(launcher_->spawn(recover, folder / "mariadbd.out", credentials));
        const std::string log = readFile(recoverLog);
        const std::string marker = "Recovered position: ";
        if (const auto at = log.rfind(marker); at != std::string::npos) {
            const auto from = at + marker.size();
            // The position runs up to the next space or line end, for example "uuid:42". Without
            // one, the rest of the log is taken.
            const std::string position = log.substr(from, log.find_first_of(" \r\n", from) - from);
            if (!position.empty())
                argv.push_back("--wsrep-start-position=" + position);
        }
    }
    // The pid is not waited for here; waitUntilSynced and isRunning reap it.
    node.pid = launcher_->spawn(argv, folder / "mariadbd.out", credentials);
}

// Connects as root over the node's socket with short timeouts, so one poll cannot stall the loop.
// Returns an empty string on any DbError or when no row comes back.
std::string GaleraCluster::stateComment(int n) {
    try {
        common::MySqlParams probe = adminParams(n);
        probe.connectTimeoutSeconds = 2;
        probe.readTimeoutSeconds = 5;
        probe.writeTimeoutSeconds = 5;
        common::MySqlConnection admin(probe);
        const common::MySqlResult r = admin.query("SHOW GLOBAL STATUS LIKE 'wsrep_local_state_comment'");
        return r.empty() ? std::string() : std::string(r.text(0, 1));
    } catch (const common::DbError&) {
        return {};
    }
}

// Returns 0 when the node cannot be reached, when no row comes back, or when the value is not a
// number (atoi).
int GaleraCluster::clusterSize(int n) {
    try {
        common::MySqlParams probe = adminParams(n);
        probe.connectTimeoutSeconds = 2;
        probe.readTimeoutSeconds = 5;
        probe.writeTimeoutSeconds = 5;
        common::MySqlConnection admin(probe);
        const common::MySqlResult r = admin.query("SHOW GLOBAL STATUS LIKE 'wsrep_cluster_size'");
        return r.empty() ? 0 : std::atoi(std::string(r.text(0, 1)).c_str());
    } catch (const common::DbError&) {
        return 0;
    }
}

void GaleraCluster::waitUntilSynced(int n) {
    Node& node = nodes_.at(static_cast<std::size_t>(n));
    const auto deadline = std::chrono::steady_clock::now() + kSyncTimeout;
    std::string state;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checks for an ended server before each poll and reaps it, so a server that crashed fails
        // at once with its error log instead of waiting for the deadline.
        if (::waitpid(node.pid, &status, WNOHANG) == node.pid) {
            node.pid = -1;
            throw std::runtime_error("Galera node " + std::to_string(n + 1) + " ended during start-up (" +
                                     describeStatus(status) + "):\n" + tail(errorLog(n), 4000));
        }
        state = stateComment(n);
        if (state == "Synced")
            return;
        // Polls every 100 ms until Synced or until kSyncTimeout (180 s) runs out.
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("Galera node " + std::to_string(n + 1) + " is not Synced after " +
                             std::to_string(kSyncTimeout.count()) + " s (state \"" + state + "\"):\n" +
                             tail(errorLog(n), 4000));
}

void GaleraCluster::start() {
    bool anyRunning = false;
    // Example: with all nodes stopped, node 0 bootstraps and nodes 1 and 2 join. If node 1 is
    // still running, node 0 joins it instead.
    for (int n = 0; n < size(); ++n)
        anyRunning = anyRunning || isRunning(n);
    for (int n = 0; n < size(); ++n) {
        if (isRunning(n))
            continue;
        launch(n, !anyRunning);
        anyRunning = true;
        waitUntilSynced(n);
        // The test user is created through node 0 only once, and only when node 0 was launched in
        // this call.
        if (n == 0 && !userCreated_) {
            createTestUser();
            userCreated_ = true;
        }
    }
}

void GaleraCluster::restart(int n) {
    // Bootstraps only when no other node is running, for example after every node was killed.
    if (isRunning(n))
        return;
    bool othersRunning = false;
    for (int k = 0; k < size(); ++k)
        othersRunning = othersRunning || (k != n && isRunning(k));
    launch(n, !othersRunning);
    waitUntilSynced(n);
}

bool GaleraCluster::isRunning(int n) {
    Node& node = nodes_.at(static_cast<std::size_t>(n));
    if (node.pid <= 0)
        return false;
    int status = 0;
    // Reaps an ended server, so a later call needs no second waitpid.
    if (::waitpid(node.pid, &status, WNOHANG) == node.pid) {
        node.pid = -1;
        return false;
    }
    return true;
}

// SIGKILL gives no clean shutdown, so the next launch of this node goes through the
// --wsrep-recover step.
void GaleraCluster::kill(int n) {
    Node& node = nodes_.at(static_cast<std::size_t>(n));
    if (node.pid <= 0)
        return;
    ::kill(node.pid, SIGKILL);
    waitFor(node.pid);
    node.pid = -1;
}

void GaleraCluster::stop() {
    // Stops in reverse order, so node 0 stops last and holds the newest state that launch assumes
    // when bootstrapping.
    for (int n = size() - 1; n >= 0; --n) {
        Node& node = nodes_[static_cast<std::size_t>(n)];
        if (node.pid <= 0)
            continue;
        ::kill(node.pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(node.pid, &status, WNOHANG);
            // ECHILD means the child was already reaped elsewhere.
            if (done == node.pid || (done < 0 && errno == ECHILD))
                break;
            // After kStopTimeout the node is killed and waited for without limit.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(node.pid, SIGKILL);
                ::waitpid(node.pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        node.pid = -1;
    }
}

// Runs as root over node 0's socket. The test user gets all privileges from '%' and 'localhost'.
// Every root account except root@'localhost' is dropped, so root stays reachable only as
// adminParams uses it. Names and password are escaped before they go into the statements.
void GaleraCluster::createTestUser() {
    common::MySqlConnection admin(adminParams(0));
    const std::string account = "'" + admin.escape(user()) + "'";
    const std::string secret = "'" + admin.escape(password()) + "'";
    for (const char* where : {"%", "localhost"}) {
        const std::string who = account + "@'" + where + "'";
        admin.execute("CREATE USER " + who + " IDENTIFIED BY " + secret);
        admin.execute("GRANT ALL PRIVILEGES ON *.* TO " + who + " WITH GRANT OPTION");
    }
    const common::MySqlResult others =
        admin.query("SELECT Host FROM mysql.user WHERE User = 'root' AND Host <> 'localhost'");
    for (std::size_t r = 0; r < others.rowCount(); ++r)
        admin.execute("DROP USER 'root'@'" + admin.escape(others.text(r, 0)) + "'");
}

// The test user's connection over TCP to the node's client port.
common::MySqlParams GaleraCluster::params(int n, std::string_view database) const {
    common::MySqlParams p;
    p.host = host();
    p.port = port(n);
    p.user = user();
    p.password = password();
    p.database = std::string(database);
    return p;
}

// The root connection over the node's unix socket, with no password.
common::MySqlParams GaleraCluster::adminParams(int n, std::string_view database) const {
    common::MySqlParams p;
    p.host = "localhost";
    p.socket = socketPath(n);
    p.user = "root";
    p.database = std::string(database);
    return p;
}

// Each call opens and closes its own root connection.
void GaleraCluster::runSql(int n, std::string_view sql, std::string_view database) {
    common::MySqlConnection admin(adminParams(n, database));
    admin.execute(sql);
}

common::MySqlResult GaleraCluster::query(int n, std::string_view sql, std::string_view database) {
    common::MySqlConnection admin(adminParams(n, database));
    return admin.query(sql);
}

void GaleraCluster::createDatabase(int n, std::string_view name) {
    common::MySqlConnection admin(adminParams(n));
    admin.createDatabase(name, "utf8mb4");
}

std::string GaleraCluster::errorLog(int n) const {
    return readFile(nodeFolder(n) / "error.log");
}

// ---- GaleraEnvironment

namespace {
// Set by SetUp and cleared by TearDown; the static skipReason and cluster reach the registered
// environment through it.
GaleraEnvironment* activeGalera = nullptr;
} // namespace

// Looks up the library only once, even when that fails. Callers hold mutex_, as skipReason and
// startedCluster do.
const std::string& GaleraEnvironment::provider() {
    if (!providerLooked_) {
        providerLooked_ = true;
        provider_ = GaleraCluster::ensureProvider(setupScript_, skipReason_);
    }
    return provider_;
}

std::string GaleraEnvironment::skipReason() {
    if (activeGalera == nullptr)
        return "no private Galera cluster: register GaleraEnvironment in the test binary";
    std::lock_guard<std::mutex> lock(activeGalera->mutex_);
    activeGalera->provider();
    // Holds the text ensureProvider stored; ensureProvider writes it only when no library can be
    // found.
    return activeGalera->skipReason_;
}

GaleraCluster& GaleraEnvironment::cluster() {
    if (activeGalera == nullptr)
        throw std::runtime_error("no private Galera cluster: register GaleraEnvironment in the test binary");
    return activeGalera->startedCluster();
}

// Builds one 3-node cluster on first use, under mutex_. After a failed start, every later call
// throws the same message without trying again.
GaleraCluster& GaleraEnvironment::startedCluster() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cluster_) {
        if (!startFailure_.empty())
            throw std::runtime_error(startFailure_);
        if (provider().empty())
            throw std::runtime_error(skipReason_);
        try {
            // cluster_ is set only after start() succeeds. A cluster that fails to start is
            // destroyed here, which stops its servers and removes its folder.
            auto cluster = std::make_unique<GaleraCluster>(3, provider_);
            cluster->start();
            cluster_ = std::move(cluster);
        } catch (const std::exception& e) {
            startFailure_ = std::string("private Galera cluster: ") + e.what();
            throw std::runtime_error(startFailure_);
        }
    }
    return *cluster_;
}

void GaleraEnvironment::SetUp() {
    activeGalera = this;
}

void GaleraEnvironment::TearDown() {
    // The pointer is cleared first, so the static accessors stop reaching this environment before
    // its cluster is destroyed.
    activeGalera = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    cluster_.reset();
}

::testing::Environment* registerGaleraEnvironment(const std::string& setupScript) {
    // The function-local static means repeated calls register only one environment. Google Test
    // takes ownership of the object passed to AddGlobalTestEnvironment.
    static ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new GaleraEnvironment(setupScript));
    return environment;
}

} // namespace testsupport
