// One simulated serial line: a pseudo-terminal whose slave side is reachable
// through the link <ports-dir>/COMn. The simulator keeps a slave descriptor of
// its own open, so clients may open and close the port as often as they like.
#pragma once

#include <string>

namespace zsim {

class PtyLine {
public:
    // Creates the pseudo-terminal (slave in raw mode) and the link, replacing a
    // stale link of that name. Throws std::runtime_error with the reason.
    PtyLine(const std::string& ports_dir, const std::string& name);
    // Removes the link (if it still points to this line) and closes the pty.
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& name() const { return name_; }
    const std::string& slave_path() const { return slave_path_; }
    const std::string& link_path() const { return link_path_; }
    int master_fd() const { return master_; }

    // Reads whatever the client has written (non-blocking; may be empty).
    // Throws std::runtime_error on a read error other than "try again".
    std::string read_available();

    // Queues bytes for writing and writes as much as the pty takes now.
    void write(const std::string& bytes);
    // Writes queued bytes that did not fit before.
    void flush();
    // True while bytes wait for room in the pty.
    bool write_pending() const { return !pending_.empty(); }

private:
    std::string name_;
    std::string link_path_;
    std::string slave_path_;
    int master_ = -1;
    int slave_ = -1;
    std::string pending_;
};

} // namespace zsim
