/*
 * Names the answers and checks which answers a button set allows. ScriptedOperator records every
 * prompt and answers from a queue of scripted answers, falling back when the queue is empty.
 * ConsoleOperator picks an answer without waiting and prints each prompt with it to its stream.
 * Each class guards its state with its own mutex_.
 */
#include "common/operator_prompt.h"

#include "common/cp1251.h"

namespace common {

const char* answerName(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return "OK";
    case Answer::Cancel:
        return "Cancel";
    case Answer::Yes:
        return "Yes";
    case Answer::No:
        return "No";
    }
    return "?";
}

// True only when the answer is one of the buttons offered; an unknown button set allows nothing.
bool isAnswerOf(Buttons buttons, Answer answer) {
    switch (buttons) {
    case Buttons::Ok:
        return answer == Answer::Ok;
    case Buttons::OkCancel:
        return answer == Answer::Ok || answer == Answer::Cancel;
    case Buttons::YesNo:
        return answer == Answer::Yes || answer == Answer::No;
    case Buttons::YesNoCancel:
        return answer == Answer::Yes || answer == Answer::No || answer == Answer::Cancel;
    }
    return false;
}

// ---- ScriptedOperator ----

void ScriptedOperator::script(std::vector<Answer> answers) {
    // Appends after any answers still queued.
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

// Returns a copy so the caller reads it without holding the lock.
std::vector<ScriptedOperator::Prompt> ScriptedOperator::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void ScriptedOperator::clear() {
    std::lock_guard lock(mutex_);
    prompts_.clear();
    answers_.clear();
}

// The preselected answer is ignored; the answer comes from the script.
Answer ScriptedOperator::ask(const std::string& caption, const std::string& text, Buttons buttons, Answer) {
    return next(Prompt{caption, text, buttons, true, Icon::Question});
}

// A warning with only OK is recorded and answered OK without using a scripted answer; other button
// sets take the next one.
Answer ScriptedOperator::warn(const std::string& caption, const std::string& text, Buttons buttons, Answer) {
    if (buttons == Buttons::Ok) {
        std::lock_guard lock(mutex_);
        prompts_.push_back(Prompt{caption, text, buttons, false, Icon::Warning});
        return Answer::Ok;
    }
    return next(Prompt{caption, text, buttons, true, Icon::Warning});
}

// Each prompt that asks uses one scripted answer in order; with none left, fallback_ is returned
// as is, whatever the buttons.
Answer ScriptedOperator::next(Prompt prompt) {
    std::lock_guard lock(mutex_);
    prompts_.push_back(std::move(prompt));
    if (answers_.empty())
        return fallback_;
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// Messages and errors are only recorded and use no scripted answer.
void ScriptedOperator::message(const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    prompts_.push_back(Prompt{caption, text, Buttons::Ok, false, Icon::Information});
}

void ScriptedOperator::error(const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    prompts_.push_back(Prompt{caption, text, Buttons::Ok, false, Icon::Error});
}

// ---- ConsoleOperator ----

namespace {

// cp1251 text as UTF-8 with "\r\n", "\r" and "\n" all as one line break.
std::string consoleText(const std::string& cp1251) {
    // Example: "a\r\nb\rc" becomes "a\nb\nc" after conversion to UTF-8.
    const std::string utf8 = cp1251ToUtf8(cp1251);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            out += '\n';
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// Yes for button sets that start with Yes, otherwise OK.
Answer firstButton(Buttons buttons) {
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

} // namespace

// The block is built before locking, so only the write and flush are serialised; each prompt is
// flushed right away.
void ConsoleOperator::print(const std::string& caption, const std::string& text, Answer answer) {
    const std::string block =
        "[" + consoleText(caption) + "]\n" + consoleText(text) + "\n-> " + answerName(answer) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(block.data(), 1, block.size(), out_);
    std::fflush(out_);
}

// Uses answer_ if the buttons allow it, else the preselected answer if allowed, else the first
// button: answer_ OK with YesNo and No preselected gives No.
Answer ConsoleOperator::ask(const std::string& caption, const std::string& text, Buttons buttons,
                            Answer preselected) {
    Answer answer = answer_;
    if (!isAnswerOf(buttons, answer))
        answer = isAnswerOf(buttons, preselected) ? preselected : firstButton(buttons);
    print(caption, text, answer);
    return answer;
}

void ConsoleOperator::message(const std::string& caption, const std::string& text) {
    print(caption, text, Answer::Ok);
}

} // namespace common
