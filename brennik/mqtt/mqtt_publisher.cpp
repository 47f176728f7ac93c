/*
 * Runs one MQTT connection on a thread of its own. run() moves between the Idle, Connecting and
 * Connected states: beginAttempt() starts an attempt, sendWaiting() hands queued messages to
 * libmosquitto, and failureOf() turns error codes into an MqttFailure. The static callbacks run
 * inside mosquitto_loop on that same thread. They mark the connection as Connected, record a
 * pending failure, or retire acknowledged ids from inflight_. endSession() tears a session down
 * and puts unacknowledged messages back at the front of the queue. closeGracefully() publishes the
 * offline status before disconnecting at stop. Other threads only push into the queue, call stop()
 * and read the atomic counters.
 */
#include "mqtt/mqtt_publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "model/port_reopen_u.h"
#include "mqtt/mqtt_message.h"

namespace brennik::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// How long one turn of the network loop waits for the socket.
constexpr int kLoopMillis = 20;

// Several publishers may be built, from any thread; call_once makes mosquitto_lib_init run once
// per process.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A key file with a pass phrase is refused instead of asking for it on the terminal.
int noPassPhrase(char*, int, int, void*) {
    // Returning a length of 0 gives OpenSSL no pass phrase, so an encrypted key fails to load
    // rather than blocking on a prompt.
    return 0;
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> the reason.
std::string openSslReason(const std::string& line) {
    // Takes the text after the last "::", else after the first ": ", else the whole line; "Error:
    // bad file" with no "::" gives "bad file".
    const std::size_t colons = line.rfind("::");
    if (colons != std::string::npos)
        return line.substr(colons + 2);
    const std::size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

} // namespace

// queue_ reads connection_.queueLimit after connection_ was moved in, which works because
// connection_ is declared before queue_ and members initialize in declaration order.
MqttPublisher::MqttPublisher(MqttConnection connection, NoticeReceiver notices)
    : connection_(std::move(connection)), notices_(std::move(notices)), queue_(connection_.queueLimit) {
    initLibrary();
}

MqttPublisher::~MqttPublisher() {
    stop();
}

std::string MqttPublisher::broker() const {
    return connection_.host + ":" + std::to_string(connection_.port);
}

// A start while the thread runs does nothing; after stop() has joined, the flags are reset so the
// thread can start again.
void MqttPublisher::start() {
    if (thread_.joinable())
        return;
    stopRequested_ = false;
    ended_ = false;
    thread_ = std::thread([this] { run(); });
}

void MqttPublisher::stop(const std::function<void()>& whileWaiting) {
    if (!thread_.joinable())
        return;
    stopRequested_ = true;
    // wake() ends a waitFor() in the Idle state at once, so the thread sees stopRequested_ without
    // sleeping out its wait.
    queue_.wake();
    // With no whileWaiting the call goes straight to join(); otherwise the caller's callback runs
    // every 20 ms until run() sets ended_ as its last step.
    while (whileWaiting && !ended_.load()) {
        whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread_.join();
}

MqttCounts MqttPublisher::counts() const {
    MqttCounts c;
    c.accepted = queue_.accepted();
    c.published = published_.load();
    // Messages lost in flight at stop are counted here because the queue never saw them dropped.
    // The fields are read one by one, so they are not one snapshot.
    c.dropped = queue_.dropped() + lostAtStop_.load();
    c.waiting = queue_.size();
    c.connected = connected_.load();
    return c;
}

void MqttPublisher::notice(MqttNotice n) {
    n.broker = broker();
    if (notices_)
        notices_(n);
}

void MqttPublisher::run() {
    // Counts consecutive failed attempts for reopenWait(); it is reset once a connection is up.
    unsigned failures = 0;
    auto nextAttempt = Clock::now();
    bool stopping = false;
    Clock::time_point flushDeadline;
    for (;;) {
        const auto now = Clock::now();
        // The flush deadline is set only on the first turn that sees the request, so later turns
        // do not push it back.
        if (!stopping && stopRequested_.load()) {
            stopping = true;
            flushDeadline = now + connection_.flushTime;
        }
        // Stopping ends the loop when there is no connection to flush over, when nothing waits or
        // is in flight, or when flushTime has passed.
        if (stopping &&
            (state_ != State::Connected || (queue_.size() == 0 && inflight_.empty()) || now >= flushDeadline))
            break;
        if (state_ == State::Idle) {
            if (now < nextAttempt) {
                // Waits in pieces of at most 200 ms until the next attempt is due; a push or
                // wake() ends the wait early and the loop checks again.
                queue_.waitFor(
                    std::min(std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - now),
                             std::chrono::milliseconds(200)));
                continue;
            }
            beginAttempt();
            // Still Idle means the attempt failed before any network turn, for example on a TLS
            // file that cannot be read, so the retry is scheduled from now with the failure count
            // raised.
            if (state_ == State::Idle)
                nextAttempt = Clock::now() + reopenWait(++failures);
            continue;
        }
        if (state_ == State::Connecting && now >= connectDeadline_) {
            endSession({MqttFailure::Cause::NoAnswer,
                        "no answer to the connection request within " +
                            std::to_string(connection_.connectTimeout.count() / 1000) + " s"});
            nextAttempt = Clock::now() + reopenWait(++failures);
            continue;
        }
        if (state_ == State::Connected)
            sendWaiting();
        // One turn of up to kLoopMillis reads and writes the socket and runs any callbacks, which
        // may change state_ or set pendingFailure_.
        const int rc = mosquitto_loop(mosq_, kLoopMillis, 1);
        // A failure already recorded by a callback wins over the loop's return code.
        if (!pendingFailure_ && rc != MOSQ_ERR_SUCCESS && state_ != State::Idle)
            pendingFailure_ = failureOf(rc);
        if (pendingFailure_) {
            // The failure is copied first because endSession() resets pendingFailure_, which would
            // leave a reference into it dangling.
            const MqttFailure failure = *pendingFailure_;
            endSession(failure);
        }
        if (state_ == State::Connected)
            failures = 0;
        else if (state_ == State::Idle)
            nextAttempt = Clock::now() + reopenWait(++failures);
    }
    if (state_ == State::Connected)
        closeGracefully();
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_ = false;
    // What the broker has not acknowledged, and what still waits, is not delivered.
    lostAtStop_ += inflight_.size();
    inflight_.clear();
    queue_.dropAll();
    state_ = State::Idle;
    // Set last so that stop()'s waiting loop ends only after the cleanup.
    ended_ = true;
}

void MqttPublisher::beginAttempt() {
    lastError_.clear();
    pendingFailure_.reset();
    // A stale status id from the previous session must not match an id in onPublish().
    statusMid_ = -1;
    // Clean session is on, and `this` becomes the userdata that each static callback casts back to
    // its publisher.
    mosq_ = mosquitto_new(connection_.clientId.c_str(), true, this);
    if (!mosq_) {
        endSession({MqttFailure::Cause::Setup, std::strerror(errno)});
        return;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::onPublish);
    mosquitto_log_callback_set(mosq_, &MqttPublisher::onLog);
    // One more than the window, so that the QoS 1 status message fits beside a full window of
    // values.
    mosquitto_max_inflight_messages_set(mosq_, static_cast<unsigned>(connection_.window + 1));
    if (!connection_.user.empty())
        mosquitto_username_pw_set(mosq_, connection_.user.c_str(),
                                  connection_.password.empty() ? nullptr : connection_.password.c_str());
    mosquitto_will_set(mosq_, connection_.statusTopic.c_str(), static_cast<int>(kOffline.size()),
                       kOffline.data(), 1, true);
    // TLS is set up only when a CA file is given; the certificate and key are passed only when
    // they are set.
    if (!connection_.caFile.empty()) {
        const int rc = mosquitto_tls_set(
            mosq_, connection_.caFile.c_str(), nullptr,
            connection_.certFile.empty() ? nullptr : connection_.certFile.c_str(),
            connection_.keyFile.empty() ? nullptr : connection_.keyFile.c_str(), &noPassPhrase);
        if (rc != MOSQ_ERR_SUCCESS) {
            endSession({MqttFailure::Cause::Setup, "the CA file, certificate or key cannot be read (" +
                                                       std::string(mosquitto_strerror(rc)) + ")"});
            return;
        }
    }
    // Returns before the broker answers; success or refusal arrives later through onConnect()
    // inside mosquitto_loop, and connectDeadline_ bounds the wait for it.
    const int rc = mosquitto_connect_async(mosq_, connection_.host.c_str(), connection_.port,
                                           static_cast<int>(connection_.keepAlive.count()));
    if (rc != MOSQ_ERR_SUCCESS) {
        endSession(failureOf(rc));
        return;
    }
    state_ = State::Connecting;
    connectDeadline_ = Clock::now() + connection_.connectTimeout;
}

MqttFailure MqttPublisher::failureOf(int rc) const {
    // errno is captured first, because mosquitto_strerror and the string building below may change
    // it.
    const int error = errno;
    // With TLS on, a TLS code or an error log line mentioning SSL is a TLS failure; its text is
    // taken from that log line when there is one.
    if (!connection_.caFile.empty() &&
        (rc == MOSQ_ERR_TLS || lastError_.find("OpenSSL") != std::string::npos ||
         lastError_.find("SSL") != std::string::npos))
        return {MqttFailure::Cause::Tls,
                lastError_.empty() ? std::string(mosquitto_strerror(rc)) : openSslReason(lastError_)};
    // A broker that checks client certificates may let the handshake end and then close the
    // connection (TLS 1.3): before its CONNACK that is its refusal of our certificate.
    const bool refusedTcp = rc == MOSQ_ERR_ERRNO && (error == ECONNREFUSED || error == EHOSTUNREACH ||
                                                     error == ENETUNREACH || error == ETIMEDOUT);
    // With TLS on and before any CONNACK, any other end of the connection is read as a refused
    // client certificate. Example: a reset reported as MOSQ_ERR_ERRNO with ECONNRESET becomes Tls,
    // while ECONNREFUSED stays Unreachable.
    if (!connection_.caFile.empty() && state_ != State::Connected && rc != MOSQ_ERR_KEEPALIVE &&
        !refusedTcp && rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_EAI && rc != MOSQ_ERR_UNKNOWN)
        return {MqttFailure::Cause::Tls,
                "the broker closed the TLS connection before accepting it (" +
                    std::string(rc == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(rc)) +
                    "): it requires a client certificate it trusts"};
    if (rc == MOSQ_ERR_KEEPALIVE)
        return {MqttFailure::Cause::NoAnswer, "no answer to the keep-alive ping"};
    // Before a connection was established the failure is Unreachable; after it, the same codes
    // mean Lost.
    if (state_ != State::Connected) {
        if (rc == MOSQ_ERR_ERRNO)
            return {MqttFailure::Cause::Unreachable, std::strerror(error)};
        return {MqttFailure::Cause::Unreachable, mosquitto_strerror(rc)};
    }
    if (rc == MOSQ_ERR_ERRNO)
        return {MqttFailure::Cause::Lost, std::strerror(error)};
    return {MqttFailure::Cause::Lost, mosquitto_strerror(rc)};
}

void MqttPublisher::endSession(const MqttFailure& failure) {
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    state_ = State::Idle;
    connected_ = false;
    pendingFailure_.reset();
    // Values the broker has not acknowledged go back to the front of the queue, oldest first.
    std::vector<std::pair<int, MqttMessage>> unacked(inflight_.begin(), inflight_.end());
    inflight_.clear();
    std::sort(unacked.begin(), unacked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MqttMessage> again;
    for (auto& [mid, message] : unacked)
        again.push_back(std::move(message));
    queue_.pushFront(std::move(again));
    // Only the first failure of an outage gives a notice. droppedAtOutage_ records the drop count
    // then; if it was 40 and is 55 at reconnection, Restored reports 15.
    if (!inOutage_) {
        inOutage_ = true;
        droppedAtOutage_ = queue_.dropped();
        notice({MqttNotice::Kind::Outage, {}, failure, 0});
    }
}

void MqttPublisher::sendWaiting() {
    // At most `window` values are unacknowledged. With a window of 32 and 30 in flight, only 2 are
    // taken.
    if (inflight_.size() >= connection_.window)
        return;
    for (MqttMessage& message : queue_.take(connection_.window - inflight_.size())) {
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq_, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                              message.payload.data(), connection_.qos, connection_.retain);
        if (rc == MOSQ_ERR_SUCCESS && connection_.qos == 0) {
            ++published_; // written to the connection: QoS 0 has no acknowledgement to wait for
        } else if (rc == MOSQ_ERR_SUCCESS) {
            // Kept by message id until onPublish() reports its acknowledgement.
            inflight_.emplace(mid, std::move(message));
        } else {
            // The message that failed goes back to the front, and the failure is left for run() to
            // end the session after this turn.
            queue_.pushFront({std::move(message)});
            if (!pendingFailure_)
                pendingFailure_ = failureOf(rc);
            return;
        }
    }
}

void MqttPublisher::closeGracefully() {
    statusAcked_ = false;
    // A clean disconnect does not send the will, so the offline status is published explicitly.
    // The loop waits up to 1 s for its acknowledgement or for a loop error.
    if (mosquitto_publish(mosq_, &statusMid_, connection_.statusTopic.c_str(),
                          static_cast<int>(kOffline.size()), kOffline.data(), 1, true) == MOSQ_ERR_SUCCESS) {
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (!statusAcked_ && Clock::now() < until &&
               mosquitto_loop(mosq_, kLoopMillis, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    mosquitto_disconnect(mosq_);
    // One more loop turn lets the DISCONNECT packet be written before run() destroys the client.
    mosquitto_loop(mosq_, kLoopMillis, 1);
}

void MqttPublisher::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // A nonzero CONNACK code is recorded as Refused; run() then ends the session after this loop
    // turn.
    if (rc != 0) {
        p->pendingFailure_ = MqttFailure{MqttFailure::Cause::Refused, mosquitto_connack_string(rc)};
        return;
    }
    p->state_ = State::Connected;
    p->connected_ = true;
    p->statusAcked_ = false;
    mosquitto_publish(mosq, &p->statusMid_, p->connection_.statusTopic.c_str(),
                      static_cast<int>(kOnline.size()), kOnline.data(), 1, true);
    // Connected is announced only for a first connection that was not preceded by a failed
    // attempt. If the first attempt failed, its Outage is ended by Restored instead.
    if (!p->everConnected_) {
        p->everConnected_ = true;
        if (!p->inOutage_) {
            p->notice({MqttNotice::Kind::Connected, {}, {}, 0});
            return;
        }
    }
    if (p->inOutage_) {
        p->inOutage_ = false;
        p->notice({MqttNotice::Kind::Restored, {}, {}, p->queue_.dropped() - p->droppedAtOutage_});
    }
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The DISCONNECT sent by closeGracefully() at stop is ignored, as is any disconnect after a
    // failure is already recorded. A code of 0 is treated as a lost connection so failureOf()
    // gives a failure text.
    if (p->state_ != State::Idle && !p->pendingFailure_ && !p->stopRequested_.load())
        p->pendingFailure_ = p->failureOf(rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The id of the online or offline status is checked first, so its acknowledgement never counts
    // as a published value.
    if (mid == p->statusMid_) {
        p->statusAcked_ = true;
        return;
    }
    // Only ids held in inflight_ count; QoS 0 messages were already counted when they were written
    // and are not in the map.
    if (p->inflight_.erase(mid) != 0)
        ++p->published_;
}

void MqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    // Only error-level lines are kept, and each replaces the one before, so failureOf() sees the
    // latest one; beginAttempt() clears it.
    if ((level & MOSQ_LOG_ERR) != 0 && text)
        static_cast<MqttPublisher*>(self)->lastError_ = text;
}

} // namespace brennik::mqtt
