#pragma once

// Stands in for the program's message boxes (ui::PromptFunction): records every box shown, so a
// test compares which boxes came up, and answers Questions and text questions from a script.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/tabs/prompt.h"

struct PromptRecorder {
    std::vector<ui::Prompt> prompts;
    // Answers to the boxes that ask (Prompt::asks) in order; once used up, `answer`. Other boxes
    // answer true.
    std::deque<bool> answers;
    bool answer = false;
    // What is typed into the text questions in order; absent (or once used up) cancels.
    std::deque<std::optional<QString>> typed;
    // Runs while each box is up, as the events of a real box's nested loop would.
    std::function<void()> while_shown;

    bool record(const ui::Prompt& box) {
        prompts.push_back(box);
        if (while_shown) {
            while_shown();
        }
        if (box.text_field) {
            std::optional<QString> next;
            if (!typed.empty()) {
                next = typed.front();
                typed.pop_front();
            }
            if (next && box.text_answer != nullptr) {
                *box.text_answer = *next;
            }
            return next.has_value();
        }
        if (!box.asks()) {
            return true;
        }
        if (answers.empty()) {
            return answer;
        }
        const bool next = answers.front();
        answers.pop_front();
        return next;
    }

    // Every scripted answer has been used.
    bool all_answered() const { return answers.empty() && typed.empty(); }

    ui::PromptFunction function() {
        return [this](QWidget*, const ui::Prompt& box) { return record(box); };
    }

    void clear() {
        prompts.clear();
        answers.clear();
        answer = false;
        typed.clear();
        while_shown = nullptr;
    }
};
