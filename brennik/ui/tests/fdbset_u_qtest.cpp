// The settings dialog TfrmDBSet: its controls, the enabling rule, OK and Отмена, and the two
// database jobs against a private MariaDB.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "archive/archive_schema.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/itemslib_u.h"
#include "qt/qt_operator_prompt.h"
#include "qt/qt_text.h"
#include "qt/qt_ui_dispatcher.h"
#include "testsupport/mariadb_environment.h"
#include "windows/fdbset_u.h"

namespace brennik::ui {
namespace {

// Registration runs during static initialisation, before any test starts, so the server tests
// below can reach the server through MariaDbEnvironment::server().
const auto* const kMariaDb = testsupport::registerMariaDbEnvironment();

constexpr int kWaitMs = 60000; // a bound for conditions that come true in milliseconds

// The caption every prompt of the dialog is expected to carry.
const std::string kCaption = "Brennik v1.32";

// A TCP listener on the loopback address that takes one client, greets it as a MySQL server would
// and then never finishes answering its login, until it is released: a client that connects to it
// stays in its login for as long as the test wants.
class SilentServer {
public:
    // The address is left at port 0 so the system picks a free loopback port, which getsockname
    // then reads back. Any failing step throws before the thread is started, so a constructed
    // SilentServer has always started its server thread.
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe(wake_) != 0)
            throw std::runtime_error("the silent server cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Release comes first so that the thread's poll wakes and run returns. The descriptors the
    // thread polls are closed only after join.
    ~SilentServer() {
        release();
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    unsigned port() const { return port_; }
    // The client has sent its login and waits for the answer.
    bool clientWaiting() const { return waiting_; }
    // Closes the client's connection (and stops waiting for one).
    void release() {
        // The exchange lets only the first call write the wake byte, so the test and then the
        // destructor can both call release. Nothing reads the byte, so the pipe stays readable and
        // every later poll on it returns at once.
        if (!released_.exchange(true)) {
            const char byte = 1;
            (void)!::write(wake_[1], &byte, 1);
        }
    }

private:
    // Waits until `fd` is readable; false when released first.
    bool waitReadable(int fd) {
        // The pipe is polled beside fd so that a release ends the wait. poll is retried while it
        // fails, for example when a signal interrupts it. When both are readable the release wins
        // and the result is false.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    void run() {
        // Only one client is ever accepted. A release before any client connects ends the thread
        // without accepting.
        if (!waitReadable(listener_))
            return;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        // Protocol 10 greeting: version, connection id, scramble, capabilities (long password,
        // connect with database, protocol 4.1, transactions, secure connection, plugin auth),
        // character set, status, scramble length, reserved bytes, rest of the scramble, plugin.
        std::string payload;
        payload += '\x0a';
        payload += std::string("5.5.5-10.11.6-MariaDB") + '\0';
        payload += std::string("\x01\x00\x00\x00", 4);
        payload += std::string("abcdefgh") + '\0';
        payload += std::string("\x09\xa2\x21\x02\x00\x08\x00\x15", 8);
        payload += std::string(10, '\0');
        payload += std::string("ijklmnopqrst") + '\0';
        payload += std::string("mysql_native_password") + '\0';
        std::string packet;
        // The header holds the payload length as three little-endian bytes. The greeting is far
        // below 65536 bytes, so the third byte is zero.
        packet.push_back(static_cast<char>(payload.size() & 0xff));
        packet.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
        packet.push_back('\0');
        packet.push_back('\0'); // sequence number
        packet += payload;
        // MSG_NOSIGNAL keeps a client that has gone away from raising SIGPIPE in the test process.
        // The login is awaited only when the whole greeting went out.
        if (::send(client, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(packet.size()) &&
            waitReadable(client)) {
            char login[512];
            // The login's content is not parsed: any bytes received count as the login.
            if (::recv(client, login, sizeof login, 0) > 0) {
                // The answer: a packet header announcing 65535 bytes, then one byte of it every
                // tenth of a second. The client's reads time out only after some seconds without a
                // byte, so it keeps reading the answer, and so stays in its login, until released.
                const char header[4] = {'\xff', '\xff', '\0', '\x02'};
                bool open = ::send(client, header, sizeof header, MSG_NOSIGNAL) == sizeof header;
                // Set once the login has arrived, whether or not the header could be sent, so
                // clientWaiting turns true while the client sits in its login.
                waiting_ = true;
                pollfd wake = {wake_[0], POLLIN, 0};
                while (open) {
                    // Each round waits up to 100 ms on the wake pipe. A readable pipe means
                    // released, a timeout sends the next byte, and a failed poll just loops. A
                    // failed send, as from a client that has hung up, also ends the loop.
                    const int ready = ::poll(&wake, 1, 100);
                    if (ready > 0)
                        break;
                    if (ready == 0)
                        open = ::send(client, "", 1, MSG_NOSIGNAL) == 1;
                }
            }
        }
        ::close(client);
    }

    // The listening socket, -1 until the constructor has made it.
    int listener_ = -1;
    // The wake pipe: release writes into wake_[1], and both poll loops watch wake_[0].
    int wake_[2] = {-1, -1};
    unsigned port_ = 0;
    // Atomic because the server thread sets it while the test thread reads it.
    std::atomic<bool> waiting_{false};
    // Keeps release from writing the wake byte more than once.
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Members are built in declaration order, and each takes those above it: bus takes ui, ops takes
// tree, bus and prompt, and context takes all of them. Reordering these fields would hand
// uninitialised members on.
class DbSetDialogTest : public ::testing::Test {
protected:
    QtUiDispatcher ui;
    common::NotificationBus bus{ui};
    // Records the messages the dialog shows, which prompts() returns, and answers questions from
    // what script() queued.
    common::ScriptedOperator prompt;
    ConfigTree tree;
    // The local-host lookup returns a fixed name and address, so no test depends on the machine it
    // runs on.
    TreeOperations ops{tree, bus, prompt, [] { return LocalHost{"PC", "10.0.0.1"}; }};
    CollectorContext context{tree, ops, bus, prompt, ui, "/tmp/"};
    // The record the dialog edits. Tests fill it before open and read it back after OK to see what
    // was taken over.
    TCollectorSettings settings;
    std::vector<bool> pictures; // every call of setPictures
    // Counts the calls of the help callback given to the dialog.
    int helpCalls = 0;

    // The dialog reads the record when it is built, so every test sets the record first. show is
    // needed for the visibility checks and simulated clicks.
    std::unique_ptr<TfrmDBSet> open() {
        auto dialog = std::make_unique<TfrmDBSet>(
            context, settings, [this](bool on) { pictures.push_back(on); }, [this] { ++helpCalls; });
        dialog->show();
        return dialog;
    }

    // Looks a control up by object name and throws when it is missing, so a renamed control fails
    // the test with its name rather than with a null dereference.
    template <class T> static T* child(const TfrmDBSet& dialog, const char* name) {
        T* w = dialog.findChild<T*>(QString::fromLatin1(name));
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    static QTableWidget* grid(const TfrmDBSet& d) { return child<QTableWidget>(d, "ASG"); }
    static QPushButton* button(const TfrmDBSet& d, const char* name) { return child<QPushButton>(d, name); }
    static QCheckBox* check(const TfrmDBSet& d, const char* name) { return child<QCheckBox>(d, name); }
    static QLineEdit* edit(const TfrmDBSet& d, const char* name) { return child<QLineEdit>(d, name); }

    // The grid has a fixed five rows: column 0 holds the captions and column 1 the values.
    static std::vector<QString> gridColumn(const TfrmDBSet& d, int column) {
        std::vector<QString> texts;
        for (int row = 0; row < 5; ++row)
            texts.push_back(grid(d)->item(row, column)->text());
        return texts;
    }
    // Writes straight into the value cell without opening an editor, converting the UTF-8 literal
    // to a QString.
    static void setCell(const TfrmDBSet& d, int row, const char* utf8) {
        grid(d)->item(row, 1)->setText(QString::fromUtf8(utf8));
    }

    // The prompts' texts as UTF-8.
    std::vector<std::string> promptTexts() const {
        // Prompt texts are held in cp1251, and converting them lets the tests compare them with
        // UTF-8 literals.
        std::vector<std::string> texts;
        for (const auto& p : prompt.prompts())
            texts.push_back(common::cp1251ToUtf8(p.text));
        return texts;
    }

    // Waits until the running job has ended (its end has reached the dialog).
    static bool waitJobEnded(const TfrmDBSet& d) {
        // qWaitFor keeps the event loop running while it waits, which the job's end needs in order
        // to reach the dialog through the UI thread. It gives false after kWaitMs.
        return QTest::qWaitFor([&] { return !d.busy(); }, kWaitMs);
    }
};

// Each control is looked up by object name. It must show its text and expose the same text as its
// accessible name.
TEST_F(DbSetDialogTest, EveryControlCarriesItsTextAndAccessibleName) {
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройки программы"));
    struct Case {
        const char* name;
        const char* text;
    };
    const Case buttons[] = {{"btnClear", "Очистить"},    {"btnDefault", "По умолчанию"},
                            {"btnCheck", "Проверка"},    {"btnCreate", "Создать БД"},
                            {"btnPasEnter", "Изменить"}, {"btnOk", "OK"},
                            {"btnCancel", "Отмена"},     {"btnHelp", "Помощь"}};
    for (const Case& c : buttons) {
        EXPECT_EQ(button(*d, c.name)->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(button(*d, c.name)->accessibleName(), QString::fromUtf8(c.text)) << c.name;
    }
    const Case checks[] = {{"chbxAutoLoad", "Автозагрузка последнего открытого проекта"},
                           {"chbxSaveOnExit", "Сохранение настроек программы при выходе"},
                           {"chbxPictShow", "Отображение картинок в дереве сети"},
                           {"chbxAutoRun", "Автозапуск сбора данных при входе в программу"},
                           {"chbxSaveToDB", "Сохранение результатов в БД"},
                           {"chbxAccessOn", "Мажоритарная структура доступа к настройкам"}};
    for (const Case& c : checks) {
        EXPECT_EQ(check(*d, c.name)->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(check(*d, c.name)->accessibleName(), QString::fromUtf8(c.text)) << c.name;
    }
    const Case groups[] = {{"gbGeneral", "Общие настройки"},
                           {"gbDataBase", "Настройки базы данных MySQL"},
                           {"gbNetwork", "Настройка сети"}};
    for (const Case& c : groups) {
        EXPECT_EQ(child<QGroupBox>(*d, c.name)->title(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(child<QGroupBox>(*d, c.name)->accessibleName(), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(child<QLabel>(*d, "lblAccess")->text(), QStringLiteral("Уровень доступа"));
    EXPECT_EQ(child<QLabel>(*d, "lblPassword")->text(), QStringLiteral("Пароль"));
    EXPECT_EQ(edit(*d, "edAccess")->accessibleName(), QStringLiteral("Уровень доступа"));
    EXPECT_TRUE(edit(*d, "edAccess")->isReadOnly());
    EXPECT_EQ(edit(*d, "edPassword")->accessibleName(), QStringLiteral("Пароль"));
    EXPECT_EQ(edit(*d, "edPassword")->echoMode(), QLineEdit::Password);
    // For the grid only a non-empty accessible name is required.
    EXPECT_FALSE(grid(*d)->accessibleName().isEmpty());

    const char* const captions[] = {" IP адрес сервера", " Имя базы данных", " Имя пользователя", " Пароль",
                                    " Порт БД"};
    for (int row = 0; row < 5; ++row) {
        const QString caption = QString::fromUtf8(captions[row]);
        QTableWidgetItem* captionItem = grid(*d)->item(row, 0);
        EXPECT_EQ(captionItem->text(), caption);
        EXPECT_EQ(captionItem->foreground().color(), QColor(128, 0, 0));
        EXPECT_FALSE(captionItem->flags() & Qt::ItemIsEditable) << row;
        EXPECT_TRUE(grid(*d)->item(row, 1)->flags() & Qt::ItemIsEditable) << row;
        // A value cell is read as what it shows, described by its caption (accessibility_qtest.cpp).
        EXPECT_EQ(grid(*d)->item(row, 1)->data(Qt::AccessibleDescriptionRole).toString(), caption.trimmed());
    }
}

TEST_F(DbSetDialogTest, ShowsAllFiveRowsWithoutHeaderScrollBarsOrClippedCaptions) {
    auto d = open();
    QTableWidget* g = grid(*d);
    EXPECT_EQ(g->columnCount(), 2);
    EXPECT_EQ(g->rowCount(), 5);
    EXPECT_FALSE(g->horizontalHeader()->isVisible());
    EXPECT_FALSE(g->verticalHeader()->isVisible());
    EXPECT_EQ(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The fifth row's bottom edge must lie within the viewport and the first row must start at its
    // top, so all five rows show without scrolling.
    EXPECT_LE(g->rowViewportPosition(4) + g->rowHeight(4), g->viewport()->height());
    EXPECT_EQ(g->rowViewportPosition(0), 0);
    for (int row = 0; row < 5; ++row)
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->item(row, 0)->text()), g->columnWidth(0)) << row;
    // Fixed size: the layout holds the dialog at its size hint.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
}

// The loop opens the dialog once with every switch on and once with every switch off, and port 0
// still shows as the text 0. With access control off the level text is empty and the level
// controls are disabled, although the record's level is Full. Auto-run is disabled because
// auto-load is off.
TEST_F(DbSetDialogTest, OpeningFillsTheControlsFromTheRecord) {
    for (const bool on : {true, false}) {
        settings = TCollectorSettings{};
        settings.IP = "db.example";
        settings.Name = cp("архив");
        settings.User = "collector";
        settings.Password = "s3cret";
        settings.Port = on ? 3306 : 0;
        settings.SaveToDB = on;
        settings.Load = on;
        settings.AutoRun = on;
        settings.Save = on;
        settings.PictShow = on;
        settings.AccessOn = on;
        settings.Access = AccessLevel::Full;
        auto d = open();
        EXPECT_EQ(gridColumn(*d, 1), (std::vector<QString>{"db.example", QStringLiteral("архив"), "collector",
                                                           "s3cret", on ? "3306" : "0"}));
        for (const char* name : {"chbxSaveToDB", "chbxAutoLoad", "chbxAutoRun", "chbxSaveOnExit",
                                 "chbxPictShow", "chbxAccessOn"})
            EXPECT_EQ(check(*d, name)->isChecked(), on) << name;
        EXPECT_EQ(edit(*d, "edAccess")->text(), on ? QStringLiteral("Полный") : QString());
        EXPECT_EQ(edit(*d, "edAccess")->isEnabled(), on);
        EXPECT_EQ(edit(*d, "edPassword")->isEnabled(), on);
        EXPECT_EQ(button(*d, "btnPasEnter")->isEnabled(), on);
        EXPECT_EQ(check(*d, "chbxAutoRun")->isEnabled(), on);
        // Access control can be toggled in both passes because the level is Full.
        EXPECT_TRUE(check(*d, "chbxAccessOn")->isEnabled());
    }
}

// Within one open dialog the level goes from User to Full, back to User and to Full again, while
// the record's level stays User until OK.
TEST_F(DbSetDialogTest, UserLevelLocksTheConnectionUntilTheFullPasswordAndTheRecordChangesOnlyOnOk) {
    settings.AccessOn = true;
    settings.Access = AccessLevel::User;
    auto d = open();
    // Buttons whose enabling follows the level; expectLevel checks them together with the grid and
    // two check boxes.
    const char* const governed[] = {"btnDefault", "btnClear", "btnCreate"};
    auto expectLevel = [&](bool full, const char* step) {
        EXPECT_EQ(edit(*d, "edAccess")->text(),
                  full ? QStringLiteral("Полный") : QStringLiteral("Пользователь"))
            << step;
        EXPECT_EQ(grid(*d)->isEnabled(), full) << step;
        for (const char* name : governed)
            EXPECT_EQ(button(*d, name)->isEnabled(), full) << step << " " << name;
        EXPECT_EQ(check(*d, "chbxSaveToDB")->isEnabled(), full) << step;
        EXPECT_EQ(check(*d, "chbxAccessOn")->isEnabled(), full) << step;
        EXPECT_TRUE(check(*d, "chbxAccessOn")->isChecked()) << step;
        // Check stays usable at user level, as in the enabling rule's table.
        EXPECT_TRUE(button(*d, "btnCheck")->isEnabled()) << step;
        EXPECT_EQ(d->accessLevel(), full ? AccessLevel::Full : AccessLevel::User) << step;
    };
    expectLevel(false, "opened");

    // A disabled check box does not react to the operator.
    QTest::mouseClick(check(*d, "chbxAccessOn"), Qt::LeftButton);
    EXPECT_TRUE(check(*d, "chbxAccessOn")->isChecked());

    QLineEdit* password = edit(*d, "edPassword");
    // A text that is neither password leaves the level at User.
    QTest::keyClicks(password, "guess");
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    expectLevel(false, "wrong password");

    password->clear();
    QTest::keyClicks(password, QString::fromLatin1(kBuiltInFullPassword.data(),
                                                   static_cast<qsizetype>(kBuiltInFullPassword.size())));
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    expectLevel(true, "full password");
    EXPECT_EQ(password->text().size(), static_cast<qsizetype>(kBuiltInFullPassword.size())); // not cleared
    EXPECT_EQ(settings.Access, AccessLevel::User); // the record waits for OK

    // Unchecking access control is now possible; the dialog then counts as full.
    QTest::mouseClick(check(*d, "chbxAccessOn"), Qt::LeftButton);
    EXPECT_FALSE(check(*d, "chbxAccessOn")->isChecked());
    EXPECT_EQ(edit(*d, "edAccess")->text(), QString());
    EXPECT_FALSE(password->isEnabled());
    // Checking access control again gives Full, whatever the level was before.
    QTest::mouseClick(check(*d, "chbxAccessOn"), Qt::LeftButton);
    expectLevel(true, "checked again");

    password->clear();
    QTest::keyClicks(password, QString::fromLatin1(kBuiltInUserPassword.data(),
                                                   static_cast<qsizetype>(kBuiltInUserPassword.size())));
    // The user password lowers a full level back to User.
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    expectLevel(false, "user password");

    password->clear();
    QTest::keyClicks(password, QString::fromLatin1(kBuiltInFullPassword.data(),
                                                   static_cast<qsizetype>(kBuiltInFullPassword.size())));
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    // OK comes right after the full password, so the record receives Full.
    QTest::mouseClick(button(*d, "btnOk"), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(settings.Access, AccessLevel::Full);
    EXPECT_TRUE(settings.AccessOn);
}

// A full password in the record takes the place of the built-in one: the built-in text no longer
// raises the level, and zebra does.
TEST_F(DbSetDialogTest, PasswordsComeFromTheSettingsFile) {
    settings.AccessOn = true;
    settings.Access = AccessLevel::User;
    settings.FullPassword = "zebra";
    auto d = open();
    QTest::keyClicks(edit(*d, "edPassword"),
                     QString::fromLatin1(kBuiltInFullPassword.data(),
                                         static_cast<qsizetype>(kBuiltInFullPassword.size())));
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    EXPECT_EQ(d->accessLevel(), AccessLevel::User);
    edit(*d, "edPassword")->clear();
    QTest::keyClicks(edit(*d, "edPassword"), "zebra");
    QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
    EXPECT_EQ(d->accessLevel(), AccessLevel::Full);
}

// Checking auto-load again re-enables auto-run but leaves it unchecked, and OK saves that state.
TEST_F(DbSetDialogTest, UncheckingAutoLoadUnchecksAndDisablesAutoRun) {
    settings.Load = true;
    settings.AutoRun = true;
    auto d = open();
    QCheckBox* autoRun = check(*d, "chbxAutoRun");
    EXPECT_TRUE(autoRun->isEnabled());
    EXPECT_TRUE(autoRun->isChecked());
    QTest::mouseClick(check(*d, "chbxAutoLoad"), Qt::LeftButton);
    EXPECT_FALSE(autoRun->isEnabled());
    EXPECT_FALSE(autoRun->isChecked());
    QTest::mouseClick(check(*d, "chbxAutoLoad"), Qt::LeftButton);
    EXPECT_TRUE(autoRun->isEnabled());
    EXPECT_FALSE(autoRun->isChecked());
    QTest::mouseClick(button(*d, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(settings.Load);
    EXPECT_FALSE(settings.AutoRun);
}

// The preset splits at bars and fills the rows in grid order. Text before the first bar is
// dropped, and missing values leave their rows empty. Each case opens a new dialog over the same
// record.
TEST_F(DbSetDialogTest, DefaultFillsTheRowsFromThePresetAndClearEmptiesThem) {
    struct Case {
        const char* name;
        std::string preset;
        std::vector<QString> rows;
    };
    const Case cases[] = {
        {"all five values",
         "|10.0.0.5|archive|collector|pw|3307|",
         {"10.0.0.5", "archive", "collector", "pw", "3307"}},
        {"host and database only", "|10.0.0.5|archive|", {"10.0.0.5", "archive", "", "", ""}},
        {"text before the first bar is not used", "x|h|", {"h", "", "", "", ""}},
        {"empty preset", "", {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        settings.IP = "old";
        settings.Name = "old";
        settings.User = "old";
        settings.Password = "old";
        settings.Port = 1;
        settings.Default = c.preset;
        auto d = open();
        QTest::mouseClick(button(*d, "btnDefault"), Qt::LeftButton);
        EXPECT_EQ(gridColumn(*d, 1), c.rows) << c.name;
        EXPECT_TRUE(button(*d, "btnDefault")->isEnabled()) << c.name;
        EXPECT_EQ(settings.IP, "old") << c.name; // the record waits for OK
    }
    // Clear empties every value even when a full preset exists, and leaves the captions as they
    // were.
    settings.Default = "|h|d|u|p|1|";
    auto d = open();
    QTest::mouseClick(button(*d, "btnClear"), Qt::LeftButton);
    EXPECT_EQ(gridColumn(*d, 1), (std::vector<QString>{"", "", "", "", ""}));
    EXPECT_TRUE(button(*d, "btnClear")->isEnabled());
    EXPECT_EQ(gridColumn(*d, 0)[0], QStringLiteral(" IP адрес сервера"));
}

// Each pass starts from the opposite picture setting, so OK must change it. The callback is called
// once with the new value, and no message appears.
TEST_F(DbSetDialogTest, OkTakesEverythingOverAndSwitchesThePictures) {
    for (const bool pictShow : {true, false}) {
        settings = TCollectorSettings{};
        settings.PictShow = !pictShow;
        pictures.clear();
        auto d = open();
        setCell(*d, 0, "10.1.2.3");
        setCell(*d, 1, "архив");
        setCell(*d, 2, "u");
        setCell(*d, 3, "p");
        // Saved as 4464, the low 16 bits of 70000.
        setCell(*d, 4, "70000");
        check(*d, "chbxSaveToDB")->setChecked(true);
        check(*d, "chbxSaveOnExit")->setChecked(true);
        check(*d, "chbxPictShow")->setChecked(pictShow);
        QTest::mouseClick(button(*d, "btnOk"), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(settings.IP, "10.1.2.3");
        EXPECT_EQ(settings.Name, cp("архив"));
        EXPECT_EQ(settings.User, "u");
        EXPECT_EQ(settings.Password, "p");
        EXPECT_EQ(settings.Port, 4464);
        EXPECT_TRUE(settings.SaveToDB);
        EXPECT_TRUE(settings.Save);
        EXPECT_EQ(settings.PictShow, pictShow);
        EXPECT_EQ(pictures, std::vector<bool>{pictShow});
        EXPECT_TRUE(prompt.prompts().empty());
    }
}

// A port cell that is not a number shows one plain message with the dialog's caption, and the
// dialog stays open. The four texts reach the record anyway. The port keeps 3306, the
// save-to-database switch stays off although the form has it checked, and the pictures callback is
// not called.
TEST_F(DbSetDialogTest, OkWithAPortThatIsNoNumberKeepsTheDialogOpenWithTheTextsTakenOver) {
    settings.Port = 3306;
    settings.SaveToDB = false;
    auto d = open();
    setCell(*d, 0, "h");
    setCell(*d, 1, "n");
    setCell(*d, 2, "u");
    setCell(*d, 3, "p");
    setCell(*d, 4, "abc");
    check(*d, "chbxSaveToDB")->setChecked(true);
    QTest::mouseClick(button(*d, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    const auto prompts = prompt.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "Cell does not contain integer value");
    EXPECT_EQ(prompts[0].caption, kCaption);
    EXPECT_FALSE(prompts[0].isQuestion);
    EXPECT_EQ(settings.IP, "h");
    EXPECT_EQ(settings.Name, "n");
    EXPECT_EQ(settings.User, "u");
    EXPECT_EQ(settings.Password, "p");
    EXPECT_EQ(settings.Port, 3306);
    EXPECT_FALSE(settings.SaveToDB);
    EXPECT_TRUE(pictures.empty());
}

TEST_F(DbSetDialogTest, OkTakesAnEditStillOpenInTheGrid) {
    auto d = open();
    QTableWidget* g = grid(*d);
    g->setCurrentCell(4, 1);
    g->editItem(g->item(4, 1));
    // The open editor is a QLineEdit placed in the grid's viewport.
    QLineEdit* editor = g->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "3307");
    button(*d, "btnOk")->click(); // a click that does not move the focus
    EXPECT_EQ(settings.Port, 3307);
    EXPECT_FALSE(d->isVisible());
}

// Each way of closing follows the same edits and a raised level. Afterwards the dialog is hidden,
// its result is Rejected, and the record, level included, is unchanged.
TEST_F(DbSetDialogTest, CancelEscapeAndTheCloseBoxTakeNothingOver) {
    settings.IP = "keep";
    settings.Port = 5;
    settings.AccessOn = true;
    settings.Access = AccessLevel::User;
    enum Way { Cancel, Escape, CloseBox };
    for (const Way way : {Cancel, Escape, CloseBox}) {
        auto d = open();
        setCell(*d, 0, "changed");
        setCell(*d, 4, "9");
        check(*d, "chbxPictShow")->setChecked(true);
        QTest::keyClicks(edit(*d, "edPassword"),
                         QString::fromLatin1(kBuiltInFullPassword.data(),
                                             static_cast<qsizetype>(kBuiltInFullPassword.size())));
        QTest::mouseClick(button(*d, "btnPasEnter"), Qt::LeftButton);
        ASSERT_EQ(d->accessLevel(), AccessLevel::Full);
        if (way == Cancel)
            QTest::mouseClick(button(*d, "btnCancel"), Qt::LeftButton);
        else if (way == Escape)
            QTest::keyClick(d.get(), Qt::Key_Escape);
        else
            d->close();
        // The enum prints as its number in a failure message.
        EXPECT_FALSE(d->isVisible()) << way;
        EXPECT_EQ(d->result(), QDialog::Rejected) << way;
        EXPECT_EQ(settings.IP, "keep") << way;
        EXPECT_EQ(settings.Port, 5) << way;
        EXPECT_FALSE(settings.PictShow) << way;
        EXPECT_EQ(settings.Access, AccessLevel::User) << way;
        EXPECT_TRUE(pictures.empty()) << way;
    }
}

// Help only calls the callback; the dialog stays open.
TEST_F(DbSetDialogTest, HelpButtonOpensTheHelp) {
    auto d = open();
    QTest::mouseClick(button(*d, "btnHelp"), Qt::LeftButton);
    EXPECT_EQ(helpCalls, 1);
    EXPECT_TRUE(d->isVisible());
}

// The password cell's delegate shows a masked text of the password's length, six characters for
// s3cret. Asked about the caption cell beside it, the same delegate returns the caption unchanged.
TEST_F(DbSetDialogTest, ThePasswordIsNeverShownOrCopiedInClear) {
    settings.Password = "s3cret";
    auto d = open();
    QTableWidget* g = grid(*d);
    auto* masked = dynamic_cast<MaskedCellDelegate*>(g->itemDelegateForIndex(g->model()->index(3, 1)));
    ASSERT_NE(masked, nullptr);
    const QString shown = masked->shownText(g->model()->index(3, 1));
    EXPECT_EQ(shown.size(), 6);
    EXPECT_FALSE(shown.contains(QLatin1Char('s')));
    EXPECT_EQ(masked->shownText(g->model()->index(3, 0)), QStringLiteral(" Пароль")); // its caption
    // The other rows show their values.
    for (int row : {0, 1, 2, 4}) {
        // Each of these rows uses a plain styled delegate that passes text through unchanged.
        QAbstractItemDelegate* plain = g->itemDelegateForIndex(g->model()->index(row, 1));
        EXPECT_EQ(dynamic_cast<MaskedCellDelegate*>(plain), nullptr) << row;
        auto* styled = qobject_cast<QStyledItemDelegate*>(plain);
        ASSERT_NE(styled, nullptr) << row;
        EXPECT_EQ(styled->displayText(QStringLiteral("db"), QLocale()), QStringLiteral("db"));
    }

    // The clipboard is primed so that an unchanged text shows a refused copy. Copying the password
    // cell leaves it as it was, while copying the host cell replaces it with the empty host.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    g->setFocus();
    g->setCurrentCell(3, 1);
    QTest::keySequence(g, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    g->setCurrentCell(0, 1);
    QTest::keySequence(g, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()); // the host cell is empty

    // Only the editor, in password echo mode, holds the clear text for editing.
    g->setCurrentCell(3, 1);
    g->editItem(g->item(3, 1));
    QLineEdit* editor = g->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->text(), QStringLiteral("s3cret"));
}

// Tests that need the registered MariaDB server; each uses its own database name.
class DbSetDialogServerTest : public DbSetDialogTest {
protected:
    testsupport::MariaDbServer& server() { return testsupport::MariaDbEnvironment::server(); }

    // Host, user and port come from the test server, while the database and password vary per
    // test.
    void setGridFor(const TfrmDBSet& d, const std::string& database, const std::string& password) {
        setCell(d, 0, server().host().c_str());
        setCell(d, 1, database.c_str());
        setCell(d, 2, server().user().c_str());
        setCell(d, 3, password.c_str());
        setCell(d, 4, std::to_string(server().port()).c_str());
    }

    // Sorted, so comparisons do not depend on the order SHOW TABLES returns.
    std::vector<std::string> tables(const std::string& database) {
        const auto result = server().query("SHOW TABLES", database);
        std::vector<std::string> names;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            names.emplace_back(result.text(r, 0));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DbSetDialogServerTest, CheckTellsWhetherTheConnectionWasMade) {
    // The database is made afresh so the check finds it in a known state.
    server().dropDatabaseIfExists("dbset_dialog_check");
    server().createDatabase("dbset_dialog_check");
    struct Case {
        const char* name;
        std::string password;
        std::string message; // UTF-8; for a failure the beginning
    };
    const Case cases[] = {
        {"right password", server().password(), "Соединение с SQL-сервером установлено!"},
        {"wrong password", "wrong",
         "Ошибка соединения с SQL-сервером:\nAccess denied for user 'brennik_test'@'127.0.0.1'"},
    };
    for (const Case& c : cases) {
        prompt.clear();
        auto d = open();
        setGridFor(*d, "dbset_dialog_check", c.password);
        QTest::mouseClick(button(*d, "btnCheck"), Qt::LeftButton);
        // Right after the click the job is running beside the UI thread, with check and create
        // disabled until it ends.
        EXPECT_TRUE(d->busy()) << c.name;
        EXPECT_FALSE(button(*d, "btnCheck")->isEnabled()) << c.name;
        EXPECT_FALSE(button(*d, "btnCreate")->isEnabled()) << c.name;
        ASSERT_TRUE(waitJobEnded(*d)) << c.name;
        EXPECT_TRUE(button(*d, "btnCheck")->isEnabled()) << c.name;
        EXPECT_TRUE(button(*d, "btnCreate")->isEnabled()) << c.name;
        const auto prompts = prompt.prompts();
        ASSERT_EQ(prompts.size(), 1u) << c.name;
        EXPECT_EQ(prompts[0].caption, kCaption);
        EXPECT_FALSE(prompts[0].isQuestion);
        std::string text = common::cp1251ToUtf8(prompts[0].text);
        // The prompt breaks lines with carriage returns, which become line feeds here so the text
        // matches the literals.
        std::replace(text.begin(), text.end(), '\r', '\n');
        // Only the beginning is compared, since the server's error message goes on after it.
        EXPECT_EQ(text.substr(0, c.message.size()), c.message) << c.name;
        // The dialog closes once the job has ended.
        QTest::mouseClick(button(*d, "btnCancel"), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible()) << c.name;
        // Closing adds no further message.
        EXPECT_EQ(prompt.prompts().size(), 1u) << c.name;
    }
}

// The database is dropped first, so create runs on a name that does not exist and asks no
// question.
TEST_F(DbSetDialogServerTest, CreateMakesTheArchiveTables) {
    const std::string name = "dbset_dialog_create";
    server().dropDatabaseIfExists(name);
    auto d = open();
    setGridFor(*d, name, server().password());
    QTest::mouseClick(button(*d, "btnCreate"), Qt::LeftButton);
    ASSERT_TRUE(waitJobEnded(*d));
    EXPECT_EQ(promptTexts(), std::vector<std::string>{"База данных \"" + name + "\" успешно создана!"});
    // The six archive tables and the registration lock table that orders registrations.
    std::vector<std::string> expected(kArchiveTableNames.begin(), kArchiveTableNames.end());
    expected.emplace_back("registration_lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tables(name), expected);
    EXPECT_TRUE(button(*d, "btnCheck")->isEnabled());
    EXPECT_TRUE(button(*d, "btnCreate")->isEnabled());
}

// An existing database with one table and one row, and a scripted No answering the overwrite
// question.
TEST_F(DbSetDialogServerTest, CreateOverAnExistingDatabaseAnsweredNoChangesNothing) {
    const std::string name = "dbset_dialog_exists";
    server().dropDatabaseIfExists(name);
    server().createDatabase(name);
    server().runSql("CREATE TABLE keep_me (v INT)", name);
    server().runSql("INSERT INTO keep_me VALUES (7)", name);
    prompt.script({common::Answer::No});
    auto d = open();
    setGridFor(*d, name, server().password());
    QTest::mouseClick(button(*d, "btnCreate"), Qt::LeftButton);
    ASSERT_TRUE(waitJobEnded(*d));
    const auto prompts = prompt.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].isQuestion);
    EXPECT_EQ(prompts[0].buttons, common::Buttons::YesNo);
    // The question breaks its lines with carriage returns.
    EXPECT_EQ(common::cp1251ToUtf8(prompts[0].text),
              "Внимание! База данных \"" + name +
                  "\" уже существует!\rДля продолжения необходимо удалить ее и всю\rсодержащуюся в ней "
                  "информацию. Продолжить?");
    // The table and its row survive the No.
    EXPECT_EQ(tables(name), std::vector<std::string>{"keep_me"});
    EXPECT_EQ(server().query("SELECT v FROM keep_me", name).text(0, 0), "7");
    EXPECT_TRUE(button(*d, "btnCheck")->isEnabled());
    EXPECT_TRUE(button(*d, "btnCreate")->isEnabled());
}

// The silent server keeps the check job inside its login, so the dialog stays busy for as long as
// the test needs.
TEST_F(DbSetDialogTest, ClosingWhileTheCheckStillConnectsIsRefused) {
    SilentServer silent;
    settings.IP = "127.0.0.1";
    settings.Name = "archive";
    settings.User = "u";
    settings.Password = "p";
    // The grid shows these record values when opened, so the check connects to the silent server.
    settings.Port = static_cast<std::uint16_t>(silent.port());
    auto d = open();
    QTest::mouseClick(button(*d, "btnCheck"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.clientWaiting(); }, kWaitMs));
    ASSERT_TRUE(d->busy());

    // Each of the four closing attempts, OK, Cancel, Escape and close(), is refused with this
    // message, and the dialog stays visible.
    const std::string refusal = "Дождитесь окончания работы с SQL-сервером!";
    setCell(*d, 0, "10.9.9.9");
    QTest::mouseClick(button(*d, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(settings.IP, "10.9.9.9"); // OK has taken the values over before trying to close
    QTest::mouseClick(button(*d, "btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->close());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(promptTexts(), (std::vector<std::string>(4, refusal)));
    for (const auto& p : prompt.prompts())
        EXPECT_EQ(p.caption, kCaption);
    // Other controls stay usable, but nothing starts a second job.
    EXPECT_FALSE(button(*d, "btnCheck")->isEnabled());
    EXPECT_FALSE(button(*d, "btnCreate")->isEnabled());
    // Toggling access control reruns the enabling rule, yet the running job still keeps check and
    // create disabled.
    QTest::mouseClick(check(*d, "chbxAccessOn"), Qt::LeftButton);
    EXPECT_FALSE(button(*d, "btnCreate")->isEnabled());
    EXPECT_FALSE(button(*d, "btnCheck")->isEnabled());

    // The refusals are cleared so that only the job's own message is counted after the release.
    prompt.clear();
    silent.release();
    ASSERT_TRUE(waitJobEnded(*d));
    const auto texts = promptTexts();
    ASSERT_EQ(texts.size(), 1u);
    // The stored text starts with the error heading followed by a carriage return.
    EXPECT_EQ(texts[0].rfind("Ошибка соединения с SQL-сервером:\r", 0), 0u) << texts[0];
    EXPECT_TRUE(button(*d, "btnCheck")->isEnabled());
    QTest::mouseClick(button(*d, "btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
}

// Uses the real Qt prompt, so messages appear as modal boxes on the UI thread.
TEST(DbSetDialog, DestroyingTheDialogWaitsForItsJobAndLetsItsMessageBeAnswered) {
    QtUiDispatcher ui;
    common::NotificationBus bus(ui);
    QtOperatorPrompt prompt(ui);
    ConfigTree tree;
    TreeOperations ops(tree, bus, prompt, [] { return LocalHost{"PC", "10.0.0.1"}; });
    CollectorContext context{tree, ops, bus, prompt, ui, "/tmp/"};
    SilentServer silent;
    TCollectorSettings settings;
    settings.IP = "127.0.0.1";
    settings.Port = static_cast<std::uint16_t>(silent.port());

    // Answers every message box as the operator would.
    QStringList boxes;
    // Polls every 5 ms; each modal message box it finds is recorded and closed with Ok.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(5);

    auto d = std::make_unique<TfrmDBSet>(
        context, settings, [](bool) {}, [] {});
    d->show();
    QTest::mouseClick(d->findChild<QPushButton*>("btnCheck"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.clientWaiting(); }, kWaitMs));
    silent.release(); // the job fails and shows its message through the UI thread
    // Destroying the dialog right after the release must wait for the job. The timer keeps
    // answering boxes meanwhile, so the job's message has been shown and closed by the time reset
    // returns.
    d.reset();
    ASSERT_EQ(boxes.size(), 1);
    // The box shows the break after the heading as a line feed, where the stored prompt text has a
    // carriage return.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Ошибка соединения с SQL-сервером:\n")))
        << boxes[0].toStdString();
}

} // namespace
} // namespace brennik::ui
