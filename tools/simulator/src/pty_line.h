// One simulated serial line: a pseudo-terminal whose slave side is reachable
// through the link <ports-dir>/COMn. The simulator keeps a slave descriptor of
// its own open, so clients may open and close the port as often as they like.
#pragma once

#include <stdexcept>
#include <string>

namespace zsim {

// The link <ports-dir>/COMn exists and points at something that exists (another
// simulator's line, a real serial device, any file): it is not replaced without
// --force. The message names the link, its target and --force.
class LinkInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What stands at <ports-dir>/COMn before a line takes the name.
enum class LinkState {
    Free,     // nothing of that name
    Stale,    // a symbolic link whose target does not exist: replaced silently
    Live,     // a symbolic link whose target exists (or cannot be looked at): replaced only when forced
    NotALink, // a file that is not a symbolic link: never replaced
};

// Looks at `link_path` (lstat, then stat of the target); `target` gets the
// link's text for Stale and Live.
LinkState inspect_link(const std::string& link_path, std::string& target);

class PtyLine {
public:
    // Creates the pseudo-terminal (slave in raw mode) and the link. A stale link
    // of that name is replaced; a live one only with `replace_live` (--force),
    // else LinkInUse is thrown before anything is created. Throws
    // std::runtime_error with the reason for every other failure.
    PtyLine(const std::string& ports_dir, const std::string& name, bool replace_live = false);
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
