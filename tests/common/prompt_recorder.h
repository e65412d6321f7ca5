#pragma once

// Stands in for the program's message boxes (ui::PromptFunction): records every box shown, so a
// test compares which boxes came up, and answers Questions from a script.

#include <deque>
#include <functional>
#include <vector>

#include "async/cancellation.h"
#include "ui/tabs/prompt.h"

struct PromptRecorder {
    std::vector<ui::Prompt> prompts;
    // Per box: whether a task's cancellation token was current while it was up.
    std::vector<bool> under_a_token;
    // Answers to the boxes that ask (Prompt::asks) in order; once used up, `answer`. Other boxes
    // answer true.
    std::deque<bool> answers;
    bool answer = false;
    // Runs while each box is up, as the events of a real box's nested loop would.
    std::function<void()> while_shown;

    bool record(const ui::Prompt& box) {
        prompts.push_back(box);
        under_a_token.push_back(async::current_token() != nullptr);
        if (while_shown) {
            while_shown();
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

    ui::PromptFunction function() {
        return [this](QWidget*, const ui::Prompt& box) { return record(box); };
    }

    void clear() {
        prompts.clear();
        under_a_token.clear();
        answers.clear();
        answer = false;
        while_shown = nullptr;
    }
};
