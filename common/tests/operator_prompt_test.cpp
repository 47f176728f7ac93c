/*
 * Checks two operator prompt classes. ScriptedOperator answers questions from a queued script and
 * then from a fixed fallback, and it records every prompt it is given. ConsoleOperator prints each
 * prompt as UTF-8 to a FILE* together with the answer it chooses. The console tests write to a
 * std::tmpfile and read back what was written. The choice suite fixes which button is given when
 * the configured answer does not fit the question.
 */
#include "common/operator_prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <thread>

namespace {

using common::Answer;
using common::Buttons;

TEST(ScriptedOperator, AnswersFromTheScriptThenTheFallback) {
    common::ScriptedOperator op(Answer::No);
    op.script({Answer::Yes, Answer::Cancel});
    EXPECT_EQ(op.ask("C1", "T1", Buttons::YesNo, Answer::No), Answer::Yes);
    // The message is recorded but takes nothing from the script, so the next ask gets Cancel, the
    // script's second entry.
    op.message("M", "text");
    EXPECT_EQ(op.ask("C2", "T2", Buttons::OkCancel, Answer::Ok), Answer::Cancel);
    // The script is used up, so the fallback No is given, even though this question preselects
    // Yes.
    EXPECT_EQ(op.ask("C3", "T3", Buttons::YesNo, Answer::Yes), Answer::No);

    const auto prompts = op.prompts();
    // There are four records: three asks and the message.
    ASSERT_EQ(prompts.size(), 4u);
    EXPECT_EQ(prompts[0].caption, "C1");
    EXPECT_EQ(prompts[0].text, "T1");
    EXPECT_EQ(prompts[0].buttons, Buttons::YesNo);
    EXPECT_TRUE(prompts[0].isQuestion);
    EXPECT_EQ(prompts[1].caption, "M");
    EXPECT_FALSE(prompts[1].isQuestion);
    EXPECT_EQ(prompts[2].buttons, Buttons::OkCancel);
    EXPECT_EQ(prompts[3].caption, "C3");

    op.script({Answer::Ok});
    op.clear();
    EXPECT_TRUE(op.prompts().empty());
    EXPECT_EQ(op.ask("C", "T", Buttons::Ok, Answer::Ok), Answer::No); // clear() dropped the script too
}

TEST(ScriptedOperator, RecordsThePictureOfEachKindOfPrompt) {
    common::ScriptedOperator op(Answer::Yes);
    op.ask("C", "question", Buttons::YesNo, Answer::No);
    op.message("C", "message");
    op.warn("C", "warning", Buttons::Ok, Answer::Ok);
    // warn records a question when given YesNo, and not when given Ok alone.
    op.warn("C", "warning question", Buttons::YesNo, Answer::No);
    op.error("C", "error");
    const struct {
        const char* text;
        common::Icon icon;
        bool isQuestion;
    } expected[] = {{"question", common::Icon::Question, true},
                    {"message", common::Icon::Information, false},
                    {"warning", common::Icon::Warning, false},
                    {"warning question", common::Icon::Warning, true},
                    {"error", common::Icon::Error, false}};
    const auto prompts = op.prompts();
    ASSERT_EQ(prompts.size(), std::size(expected));
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        EXPECT_EQ(prompts[i].text, expected[i].text);
        EXPECT_EQ(prompts[i].icon, expected[i].icon) << expected[i].text;
        EXPECT_EQ(prompts[i].isQuestion, expected[i].isQuestion) << expected[i].text;
    }
    // error records a single Ok button.
    EXPECT_EQ(prompts[4].buttons, Buttons::Ok);
}

TEST(ScriptedOperator, RecordsPromptsFromManyThreads) {
    common::ScriptedOperator op(Answer::Ok);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&op] {
            for (int i = 0; i < 250; ++i)
                op.message("c", "t");
        });
    for (auto& th : threads)
        th.join();
    // 4 threads × 250 messages give 1000 records, so none is lost between threads.
    EXPECT_EQ(op.prompts().size(), 1000u);
}

class ConsoleOperatorTest : public testing::Test {
protected:
    void SetUp() override {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override { std::fclose(file); }
    // The operator writes through this same FILE*, so buffered output is flushed and the position
    // rewound before the file is read from its start.
    std::string written() {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, n);
        return out;
    }
    std::FILE* file = nullptr;
};

TEST_F(ConsoleOperatorTest, PrintsCp1251TextsAsUtf8WithTheAnswer) {
    common::ConsoleOperator op(Answer::Yes, file);
    // "Удалить?" / "Прибор\rбудет удалён"
    const Answer a = op.ask("\xD3\xE4\xE0\xEB\xE8\xF2\xFC?",
                            "\xCF\xF0\xE8\xE1\xEE\xF0\r\xE1\xF3\xE4\xE5\xF2 "
                            "\xF3\xE4\xE0\xEB\xB8\xED",
                            Buttons::YesNo, Answer::No);
    EXPECT_EQ(a, Answer::Yes);
    // The caption is shown in brackets, the \r in the text becomes a newline, and the chosen
    // answer follows on a "-> Yes" line, all after conversion from CP1251 bytes to UTF-8.
    EXPECT_EQ(written(), "[Удалить?]\nПрибор\nбудет удалён\n-> Yes\n");
}

TEST_F(ConsoleOperatorTest, MessagesPrintOkAndLineBreaksBecomeNewlines) {
    common::ConsoleOperator op(Answer::No, file);
    // The \r\n, \n and \r breaks each become one newline, and a message ends with the line "->
    // OK".
    op.message("Error", "line1\r\nline2\nline3\rline4");
    EXPECT_EQ(written(), "[Error]\nline1\nline2\nline3\nline4\n-> OK\n");
}

// The answer the operator is configured with, the buttons of the question, the preselected answer,
// and the answer expected.
struct ChoiceCase {
    Answer configured;
    Buttons buttons;
    Answer preselected;
    Answer expected;
};

class ConsoleOperatorChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ConsoleOperatorChoice, GivesAButtonOfTheQuestion) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    common::ConsoleOperator op(GetParam().configured, sink);
    EXPECT_EQ(op.ask("c", "t", GetParam().buttons, GetParam().preselected), GetParam().expected);
    std::fclose(sink);
}

// The configured answer is given if it is a button of the question; otherwise the preselected
// answer is given if it is a button; otherwise the first button is given. For example, Ok
// configured on a YesNo question with Ok preselected gives Yes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleOperatorChoice,
    testing::Values(ChoiceCase{Answer::Yes, Buttons::YesNo, Answer::No, Answer::Yes},
                    ChoiceCase{Answer::No, Buttons::YesNo, Answer::Yes, Answer::No},
                    ChoiceCase{Answer::Cancel, Buttons::OkCancel, Answer::Ok, Answer::Cancel},
                    // not a button of the question: the preselected one
                    ChoiceCase{Answer::Yes, Buttons::OkCancel, Answer::Cancel, Answer::Cancel},
                    ChoiceCase{Answer::Cancel, Buttons::YesNo, Answer::No, Answer::No},
                    // neither fits: the first button
                    ChoiceCase{Answer::No, Buttons::Ok, Answer::Cancel, Answer::Ok},
                    ChoiceCase{Answer::Ok, Buttons::YesNo, Answer::Ok, Answer::Yes}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return "Case" + std::to_string(info.index); });

TEST(AnswerNames, NameEveryAnswer) {
    // Ok is spelled in capitals, matching the console's "-> OK" line.
    EXPECT_STREQ(common::answerName(Answer::Ok), "OK");
    EXPECT_STREQ(common::answerName(Answer::Cancel), "Cancel");
    EXPECT_STREQ(common::answerName(Answer::Yes), "Yes");
    EXPECT_STREQ(common::answerName(Answer::No), "No");
}

} // namespace
