/*
 * Runs a real mosquitto broker as a child process and reads its traffic back for the publisher
 * tests. Ports come from freeLoopbackPort, and certificates are made once with the openssl command
 * line. Broker writes a configuration with up to three loopback listeners into its own folder,
 * then starts the process and waits until every listener accepts. kill() and start() can then
 * restart it on the same ports. Subscriber runs a libmosquitto client on its own loop thread, and
 * its callbacks record subscriptions and messages under one mutex for the tests to poll.
 */
#include "mqtt_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace brennik::mqtt_test {

int freeLoopbackPort() {
    // Below the kernel's ephemeral range (32768 and up), so that no outgoing connection of this
    // machine takes the port between this choice and the broker's bind (or its restart); each port
    // is handed out once per process.
    static std::mutex mutex;
    static std::set<int> given;
    // Seeding from the process id and the clock keeps test binaries that run side by side from
    // trying the same sequence of ports.
    static std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u +
                               static_cast<unsigned>(::time(nullptr)));
    std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Yields 20000 to 31999, below the ephemeral range named above.
        const int port = 20000 + static_cast<int>(random() % 12000);
        // A port handed out earlier is skipped even if it is free again. A killed broker's port
        // therefore cannot go to a second broker before the first one restarts on it.
        if (given.count(port) != 0)
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            throw std::runtime_error("socket failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        // A successful bind shows the port is free now. The socket is closed at once, so the port
        // is only likely, not certain, to be free when the broker binds it.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free) {
            given.insert(port);
            return port;
        }
    }
    throw std::runtime_error("no free loopback port");
}

namespace {

// Tells whether something listens on the loopback port, by connecting and closing at once. If
// socket() fails, fd is negative, connect fails and false comes back.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Hides the command's output. Any non-zero exit status, including a missing program, throws with
// the command text.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder) {
    const std::string d = folder.string() + "/";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    TestCertificates c{d + "ca.crt",     d + "server.crt",      d + "server.key",   d + "client.crt",
                       d + "client.key", d + "stranger-ca.crt", d + "stranger.crt", d + "stranger.key"};
    // Written before the loops because the server's signing step reads it through -extfile.
    std::ofstream(d + "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    for (const char* ca : {"ca", "stranger-ca"})
        run("openssl req -x509 " + ec + " -keyout " + d + ca + ".key -out " + d + ca +
            ".crt -days 2 -subj /CN=" + ca);
    struct Leaf {
        const char* name;
        const char* ca;
        bool server;
    };
    for (const Leaf& leaf :
         {Leaf{"server", "ca", true}, Leaf{"client", "ca", false}, Leaf{"stranger", "stranger-ca", false}}) {
        const std::string n = d + leaf.name;
        run("openssl req " + ec + " -keyout " + n + ".key -out " + n +
            ".csr -subj /CN=" + (leaf.server ? std::string("localhost") : std::string(leaf.name)));
        run("openssl x509 -req -in " + n + ".csr -CA " + d + leaf.ca + ".crt -CAkey " + d + leaf.ca +
            ".key -CAcreateserial -days 2 -out " + n + ".crt" +
            (leaf.server ? " -extfile " + d + "san.ext" : ""));
    }
    return c;
}

// Each listener's port is chosen once, here, and kept for the object's life, so start() after
// kill() reopens the same ports. per_listener_settings gives each listener its own anonymous or
// password rule. persistence false means a restart loses retained messages.
Broker::Broker(BrokerOptions options) : options_(std::move(options)) {
    const std::filesystem::path conf = folder_.path() / "mosquitto.conf";
    std::ofstream out(conf);
    out << "per_listener_settings true\npersistence false\nlog_dest stderr\nlog_type error\nlog_type "
           "warning\n"
           "log_type notice\nuser root\n";
    if (options_.plain) {
        port_ = freeLoopbackPort();
        out << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
    }
    if (options_.tls) {
        tlsPort_ = freeLoopbackPort();
        out << "listener " << tlsPort_ << " 127.0.0.1\nallow_anonymous true\ncafile "
            << options_.tls->ca.string() << "\ncertfile " << options_.tls->serverCert.string() << "\nkeyfile "
            << options_.tls->serverKey.string() << "\nrequire_certificate true\n";
    }
    if (!options_.user.empty()) {
        authPort_ = freeLoopbackPort();
        const std::string passwords = (folder_.path() / "passwords").string();
        run("mosquitto_passwd -c -b " + passwords + " " + options_.user + " " + options_.password);
        out << "listener " << authPort_ << " 127.0.0.1\nallow_anonymous false\npassword_file " << passwords
            << "\n";
    }
    out.close();
    start();
}

Broker::~Broker() {
    kill();
}

// Calls kill() first, so the same call also restarts the broker. A port of 0 is a listener that
// was not configured. For each other port it waits up to 20 seconds, stops early if the process
// has ended, and throws with the broker's stderr.
void Broker::start() {
    kill();
    process_ = std::make_unique<testsupport::ChildProcess>(
        std::filesystem::exists("/usr/sbin/mosquitto") ? "/usr/sbin/mosquitto" : "/usr/bin/mosquitto",
        std::vector<std::string>{"-c", (folder_.path() / "mosquitto.conf").string()}, SIGKILL);
    for (int port : {port_, tlsPort_, authPort_})
        if (port != 0 && !testsupport::eventually([&] { return accepts(port) || !process_->running(); },
                                                  std::chrono::seconds(20)))
            throw std::runtime_error("the broker does not listen: " + log());
    if (!process_->running())
        throw std::runtime_error("the broker ended: " + log());
}

void Broker::kill() {
    if (process_)
        process_->end(SIGKILL);
}

std::string Broker::log() const {
    return process_ ? process_->err() : std::string();
}

// Returns only after the first subscription is acknowledged, or after waitFor's default timeout.
// The fixed one-second reconnect delay brings the client back soon after a broker restart.
Subscriber::Subscriber(int port, std::string filter) : filter_(std::move(filter)) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq_, &Subscriber::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &Subscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &Subscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 5);
    mosquitto_loop_start(mosq_);
    waitFor([](const Subscriber& s) { return s.subscriptions() > 0; });
}

// Stops the loop thread before destroying the client, so no callback can run on a freed
// Subscriber.
Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

// Runs on every successful connect, reconnects included. That is why subscriptions() reaches 2
// after the broker restarts.
void Subscriber::onConnect(mosquitto* mosq, void* self, int rc) {
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard lock(s->mutex_);
    ++s->subscriptions_;
}

// The payload is copied by its length, not up to a terminating zero. The retain flag is kept so
// tests can tell retained copies from live messages.
void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->messages_.push_back(
        {m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
         m->retain});
}

std::vector<Received> Subscriber::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Searches newest first. A topic with no message gives an empty string, the same as an empty
// payload.
std::string Subscriber::last(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->topic == topic)
            return it->payload;
    return {};
}

// rfind with position 0 can match only at the start, so this counts topics that begin with
// topicStart.
std::size_t Subscriber::countOn(const std::string& topicStart) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Received& r : messages_)
        n += r.topic.rfind(topicStart, 0) == 0;
    return n;
}

std::size_t Subscriber::subscriptions() const {
    std::lock_guard lock(mutex_);
    return subscriptions_;
}

bool Subscriber::waitFor(const std::function<bool(const Subscriber&)>& condition,
                         std::chrono::milliseconds timeout) const {
    return testsupport::eventually([&] { return condition(*this); }, timeout);
}

} // namespace brennik::mqtt_test
