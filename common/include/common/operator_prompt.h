// OperatorPrompt: every question and message that core logic puts to the operator.
//
// Core logic never calls a widget: it asks through this interface. The desktop programs implement
// it with message boxes (shown on the UI thread; a caller on a worker waits for the answer), tests
// with ScriptedOperator, headless runs with ConsoleOperator.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace common {

enum class Answer { Ok, Cancel, Yes, No };

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };

// The picture beside a prompt's text: a question, a plain message, a warning, an error.
enum class Icon { Question, Information, Warning, Error };

// "OK", "Cancel", "Yes", "No".
const char* answerName(Answer answer);
// Whether `answer` is one of the buttons of `buttons`.
bool isAnswerOf(Buttons buttons, Answer answer);

class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;
    // Asks a question; `preselected` is the default button. Texts are cp1251; "\r" breaks lines.
    virtual Answer ask(const std::string& caption, const std::string& text, Buttons buttons,
                       Answer preselected) = 0;
    // Shows a message with an OK button and returns when the operator has closed it.
    virtual void message(const std::string& caption, const std::string& text) = 0;

    // A question or a message shown with a warning picture (the desktop programs' exit refusals and
    // unsaved-changes questions). By default the same as ask() and message().
    virtual Answer warn(const std::string& caption, const std::string& text, Buttons buttons,
                        Answer preselected) {
        if (buttons == Buttons::Ok) {
            message(caption, text);
            return Answer::Ok;
        }
        return ask(caption, text, buttons, preselected);
    }

    // A message about a failure (a database error, a file that cannot be written), shown with an
    // error picture and an OK button; returns when the operator has closed it. By default the same
    // as message().
    virtual void error(const std::string& caption, const std::string& text) { message(caption, text); }
};

// Records every prompt and answers questions from a script (in order); when the script is empty
// it gives `fallback`. Thread-safe.
class ScriptedOperator : public OperatorPrompt {
public:
    struct Prompt {
        std::string caption;
        std::string text;
        Buttons buttons;
        bool isQuestion;
        Icon icon = Icon::Question; // Information for message(), Warning for warn(), Error for error()
    };

    explicit ScriptedOperator(Answer fallback = Answer::Cancel) : fallback_(fallback) {}
    void script(std::vector<Answer> answers);
    std::vector<Prompt> prompts() const;
    void clear();

    Answer ask(const std::string& caption, const std::string& text, Buttons buttons,
               Answer preselected) override;
    void message(const std::string& caption, const std::string& text) override;
    Answer warn(const std::string& caption, const std::string& text, Buttons buttons,
                Answer preselected) override;
    void error(const std::string& caption, const std::string& text) override;

private:
    Answer next(Prompt prompt);

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Prompt> prompts_;
    Answer fallback_;
};

// Writes prompts to a stream as UTF-8 lines: the caption, the text ("\r" breaks lines) and the
// answer. Questions get `answer` when it is one of their buttons, else the preselected button when
// that is one, else the first button; messages print "OK". Thread-safe.
class ConsoleOperator : public OperatorPrompt {
public:
    explicit ConsoleOperator(Answer answer, std::FILE* out = stderr) : answer_(answer), out_(out) {}
    Answer ask(const std::string& caption, const std::string& text, Buttons buttons,
               Answer preselected) override;
    void message(const std::string& caption, const std::string& text) override;

private:
    void print(const std::string& caption, const std::string& text, Answer answer);

    std::mutex mutex_;
    Answer answer_;
    std::FILE* out_;
};

} // namespace common
