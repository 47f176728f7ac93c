// QtOperatorPrompt: questions and messages as message boxes with Russian buttons, asked from the
// UI thread or from a worker, and the answers the operator's clicks give.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "common/qt/qt_operator_prompt.h"
#include "common/qt/qt_text.h"
#include "common/qt/qt_ui_dispatcher.h"

namespace common::qt {
namespace {

// What the next message box showed, and how it was answered.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Button texts sorted alphabetically in answerNextBox, so expected lists need not follow the
    // order the box lays its buttons out in.
    QStringList buttons;
    // Stays empty when the box has no default button.
    QString defaultButton;
    QWidget* parent = nullptr;
};

// Waits (turning the event loop through a timer) for the next message box, records it and lets
// `act` answer it.
void answerNextBox(SeenBox& seen, std::function<void(QMessageBox&)> act) {
    // The timer has no parent and deletes itself once it has found a box. It fires every 5 ms,
    // also inside the modal loop that ask() runs, so it must be started before the call that shows
    // the box.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the box is shown and is the active modal widget, a tick does nothing and the timer
        // tries again.
        if (!box || !box->isVisible())
            return;
        // Stopped first, so that no later tick can record and answer the same box a second time.
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        seen.buttons.sort();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        // Lets a test check which widget the prompt gave as the box's parent.
        seen.parent = box->parentWidget();
        act(*box);
    });
    timer->start();
}

void click(QMessageBox& box, QMessageBox::StandardButton which) {
    // box.button(which) is null when the box lacks that button, so cases only click buttons their
    // Buttons set shows.
    QTest::mouseClick(box.button(which), Qt::LeftButton);
}

TEST(QtOperatorPrompt, AnswersFollowTheButtonClickedOrTheWayTheBoxWasClosed) {
    QtUiDispatcher ui;
    QtOperatorPrompt prompt(ui);
    struct Case {
        Buttons buttons;
        QMessageBox::StandardButton clicked; // NoButton: closed with Escape
        Answer expected;
    };
    // Escape yields No with YesNo but Cancel with YesNoCancel and OkCancel, so in those two sets
    // the default answer No passed to ask() does not decide what Escape gives.
    const Case cases[] = {
        {Buttons::YesNo, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesNo, QMessageBox::No, Answer::No},
        {Buttons::YesNo, QMessageBox::NoButton, Answer::No},
        {Buttons::YesNoCancel, QMessageBox::Cancel, Answer::Cancel},
        {Buttons::YesNoCancel, QMessageBox::NoButton, Answer::Cancel},
        {Buttons::OkCancel, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkCancel, QMessageBox::NoButton, Answer::Cancel},
    };
    for (const Case& c : cases) {
        // Tags failures with the clicked button's number; all Escape cases show 0, the value of
        // NoButton.
        SCOPED_TRACE(static_cast<int>(c.clicked));
        SeenBox seen;
        // Armed before ask(), which blocks in the box's modal loop until the timer's click or
        // Escape closes it.
        answerNextBox(seen, [&](QMessageBox& box) {
            if (c.clicked == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                click(box, c.clicked);
        });
        EXPECT_EQ(prompt.ask(cp("Вопрос"), cp("Удалить?"), c.buttons, Answer::No), c.expected);
    }
}

TEST(QtOperatorPrompt, TextsArriveInCp1251WithLineBreaksAndRussianButtons) {
    QtUiDispatcher ui;
    QWidget main;
    // The second argument becomes the parent of every box, checked through seen.parent below.
    QtOperatorPrompt prompt(ui, &main);
    SeenBox seen;
    answerNextBox(seen, [](QMessageBox& box) { click(box, QMessageBox::No); });
    // A lone carriage return in the cp1251 text must show as a line break (\n) in the box.
    EXPECT_EQ(prompt.ask(cp("Korvana v1.31"), cp("Ошибка при обращении к SQL-серверу!\rтекст"),
                         Buttons::YesNoCancel, Answer::No),
              Answer::No);
    EXPECT_EQ(seen.title, QStringLiteral("Korvana v1.31"));
    EXPECT_EQ(seen.text, QStringLiteral("Ошибка при обращении к SQL-серверу!\nтекст"));
    // ask() shows the Question icon, while message(), warn() and error() show Information, Warning
    // and Critical.
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons,
              (QStringList{QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}));
    // The default answer passed to ask() selects the box's default button, here No.
    EXPECT_EQ(seen.defaultButton, QStringLiteral("Нет"));
    EXPECT_EQ(seen.parent, &main);

    SeenBox message;
    answerNextBox(message, [](QMessageBox& box) { click(box, QMessageBox::Ok); });
    // message() and error() have no answer to return and offer only an OK button.
    prompt.message(cp("Сообщение"), cp("Готово"));
    EXPECT_EQ(message.icon, QMessageBox::Information);
    EXPECT_EQ(message.buttons, QStringList{QStringLiteral("OK")});

    SeenBox warning;
    answerNextBox(warning, [](QMessageBox& box) { click(box, QMessageBox::Yes); });
    EXPECT_EQ(prompt.warn(cp("Внимание"), cp("Продолжить?"), Buttons::YesNo, Answer::No), Answer::Yes);
    EXPECT_EQ(warning.icon, QMessageBox::Warning);

    SeenBox error;
    answerNextBox(error, [](QMessageBox& box) { click(box, QMessageBox::Ok); });
    prompt.error(cp("Korvana v1.31"), cp("Ошибка при обращении к SQL-серверу!\rUnknown database 'x'"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.text, QStringLiteral("Ошибка при обращении к SQL-серверу!\nUnknown database 'x'"));
    EXPECT_EQ(error.buttons, QStringList{QStringLiteral("OK")});
}

TEST(QtOperatorPrompt, AWorkerWaitsForTheAnswerGivenOnTheUiThread) {
    QtUiDispatcher ui;
    QtOperatorPrompt prompt(ui);
    SeenBox seen;
    // The timer lives on this thread, so it can answer only while qWaitFor below turns the event
    // loop.
    answerNextBox(seen, [](QMessageBox& box) { click(box, QMessageBox::Yes); });
    std::atomic<bool> done{false};
    // Starts at a value that ask() does not return for YesNo, so a missed assignment shows.
    Answer answer = Answer::Cancel;
    std::thread worker([&] {
        answer = prompt.ask(cp("Вопрос"), cp("Из потока?"), Buttons::YesNo, Answer::No);
        done = true;
    });
    // qWaitFor processes events for up to 10 s, while the worker's ask() hands the box to this
    // thread and waits for the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_EQ(seen.text, QStringLiteral("Из потока?"));
}

} // namespace
} // namespace common::qt
