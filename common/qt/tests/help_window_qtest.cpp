// The shared help window: where a program's help file is looked for, the program's caption and
// help collection, and the errors of a missing or broken help file. (Each program's tests show its
// own compiled help in the window.)
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/qt/help_window.h"

namespace common::qt {
namespace {

// The program folders are passed with a trailing separator, as helpFilePath() builds its paths by
// concatenation.
TEST(HelpWindow, HelpFileBesideTheProgramElseInTheInstalledShareFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("portable")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
    const QString portable = root.filePath(QStringLiteral("portable")) + QLatin1Char('/');
    const QString bin = root.filePath(QStringLiteral("bin")) + QLatin1Char('/');
    // An empty file is enough, because helpFilePath() only checks that a file is there.
    QFile file(portable + QStringLiteral("Korvana.qch"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(helpFilePath(portable, QStringLiteral("Korvana.qch"), QStringLiteral("korvana")),
              portable + QStringLiteral("Korvana.qch"));
    // bin holds no file, so the path climbs from bin to the share folder beside it.
    EXPECT_EQ(helpFilePath(bin, QStringLiteral("Korvana.qch"), QStringLiteral("korvana")),
              root.filePath(QStringLiteral("share/korvana/Korvana.qch")));
}

TEST(HelpWindow, CarriesTheProgramsCaptionAndCollection) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The collection goes in the temporary folder rather than the user's cache.
    HelpWindow window({QStringLiteral("Справка - Korvana v1.31"), QStringLiteral("korvana-help.qhc")},
                      nullptr, dir.path());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Справка - Korvana v1.31"));
    EXPECT_EQ(window.accessibleName(), QStringLiteral("Справка - Korvana v1.31"));
    EXPECT_EQ(QFileInfo(window.collectionFile()).fileName(), QStringLiteral("korvana-help.qhc"));
    EXPECT_EQ(QFileInfo(window.collectionFile()).absolutePath(), QDir(dir.path()).absolutePath());
    // Without open() there is no namespace, so no topic can be shown.
    EXPECT_FALSE(window.isOpen());
    EXPECT_FALSE(window.showTopic(QStringLiteral("page0")));
}

TEST(HelpWindow, MissingOrBrokenHelpFileIsAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HelpWindow window({QStringLiteral("Справка"), QStringLiteral("test-help.qhc")}, nullptr, dir.path());
    // A missing path fails at the first check, with the not-found message.
    EXPECT_FALSE(window.open(dir.filePath(QStringLiteral("none.qch"))));
    EXPECT_TRUE(window.errorString().startsWith(QStringLiteral("Файл справки не найден: ")));

    const QString broken = dir.filePath(QStringLiteral("broken.qch"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but holds no help namespace, so it fails at a later step; the test only
    // checks that a message is set.
    file.write("not a help file");
    file.close();
    EXPECT_FALSE(window.open(broken));
    EXPECT_FALSE(window.errorString().isEmpty());
    // A failed open() leaves the window without an open help file.
    EXPECT_FALSE(window.isOpen());
}

} // namespace
} // namespace common::qt
