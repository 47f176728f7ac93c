// The headless collector's own messages: the progress line (in place on a terminal, plain lines
// elsewhere) and the checks of a project file before collection.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/progress_line_u.h"
#include "app/project_checks_u.h"

namespace brennik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Flushing before the rewind pushes buffered writes into the temporary file so the read sees
// everything written.
std::string captured(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// The figures are summed over channels: reads 10+5=15, failures 1+5=6, stored 9+0=9. 3725.9 s
// prints as 1:02:05 (3600+120+5, fraction dropped). A spool count of 0 is left out and 42 is shown
// before the time.
TEST(ProgressLine, TextSumsTheChannelsAndShowsElapsedTime) {
    std::vector<ChannelTally> tallies(2);
    tallies[0].reads = 10;
    tallies[0].failures = 1;
    tallies[0].stored = 9;
    tallies[1].reads = 5;
    tallies[1].failures = 5;
    ProgressFigures f = sumTallies(tallies, 3725.9);
    EXPECT_EQ(progressText(f), "Collecting: 15 reads, 6 failed, 9 rows stored, 1:02:05");
    f.waitingInSpool = 42;
    EXPECT_EQ(progressText(f),
              "Collecting: 15 reads, 6 failed, 9 rows stored, 42 values in the spool, 1:02:05");
}

TEST(ProgressLine, RewritesOneLineOnATerminalAndPrintsPlainLinesElsewhere) {
    // The default time_point serves as an arbitrary start; only the differences between the update
    // times matter.
    const auto t0 = ProgressLine::Clock::time_point{};
    ProgressFigures f;
    for (bool terminal : {true, false}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            // The inner scope destroys the line before the file is read back. On a terminal each
            // update rewrites the line and finish adds the final newline. Elsewhere every update
            // is its own line.
            ProgressLine line(out, terminal, 5s);
            f.reads = 1;
            // The first update always prints. At 4 s it is refused, and at exactly 5 s the
            // interval has passed, so it prints. The elapsed field stays 0:00:00 because it comes
            // from the figures, not from these times.
            EXPECT_TRUE(line.update(t0, f));
            f.reads = 2;
            EXPECT_FALSE(line.update(t0 + 4s, f)) << "within the interval";
            f.reads = 3;
            EXPECT_TRUE(line.update(t0 + 5s, f));
            line.finish();
        }
        const std::string text = captured(out);
        std::fclose(out);
        if (terminal)
            EXPECT_EQ(text, "\rCollecting: 1 reads, 0 failed, 0 rows stored, 0:00:00\x1b[K"
                            "\rCollecting: 3 reads, 0 failed, 0 rows stored, 0:00:00\x1b[K\n");
        else
            EXPECT_EQ(text, "Collecting: 1 reads, 0 failed, 0 rows stored, 0:00:00\n"
                            "Collecting: 3 reads, 0 failed, 0 rows stored, 0:00:00\n");
    }
}

// Pure ASCII counts as not UTF-8. Text counts as UTF-8 only when it has multibyte sequences and
// all of them are well formed; truncated, overlong and surrogate forms fail, and so does a cp1251
// run containing one valid pair.
TEST(ProjectChecks, Utf8IsToldFromCodePage1251) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"ASCII only", "[Net Configuration]\r\nName=Plant\r\n", false},
        {"Russian in UTF-8", "Name=\xD0\xA6\xD0\xB5\xD1\x85\r\n", true}, // "Цех"
        {"Russian in cp1251", "Name=\xD6\xE5\xF5\r\n", false},           // "Цех"
        {"cp1251 that happens to pair", "\xD0\xA6\xE5\xF5", false},      // one valid pair, then not
        {"truncated sequence", "Name=\xD0", false},
        {"overlong encoding", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"four-byte", "\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looksLikeUtf8Text(c.bytes), c.utf8) << c.what;
}

TEST(ProjectChecks, FilesSayWhyTheyCannotBeReadOrThatTheyAreUtf8) {
    const fs::path dir = fs::temp_directory_path() / ("project-checks-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A missing file yields the system's error text, a directory its own phrase, and a readable
    // file an empty string.
    EXPECT_EQ(unreadableReason((dir / "missing.net").string()), "No such file or directory");
    EXPECT_EQ(unreadableReason(dir.string()), "it is a folder");
    const fs::path utf8 = dir / "utf8.net";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is checked. Binary mode keeps the CRLF bytes as given.
    std::ofstream(utf8, std::ios::binary) << "[Net Configuration]\r\nName=\xD0\xA6\xD0\xB5\xD1\x85\r\n";
    EXPECT_EQ(unreadableReason(utf8.string()), "");
    const auto warning = encodingWarning(utf8.string());
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("iconv -f UTF-8 -t CP1251 '" + utf8.string() + "'"), std::string::npos)
        << *warning;
    const fs::path cp1251 = dir / "cp1251.net";
    std::ofstream(cp1251, std::ios::binary) << "[Net Configuration]\r\nName=\xD6\xE5\xF5\r\n";
    EXPECT_FALSE(encodingWarning(cp1251.string()));
    fs::remove_all(dir);
}

} // namespace
} // namespace brennik::app
