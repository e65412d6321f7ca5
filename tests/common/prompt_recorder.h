#pragma once

// Stands in for the program's message boxes (ui::PromptFunction): records every box shown, so a
// test compares which boxes came up, and answers Questions from a script.

#include <deque>
#include <functional>
#include <vector>

#include "ui/tabs/prompt.h"

struct PromptRecorder {
    std::vector<ui::Prompt> prompts;
    // Answers to the boxes that ask (Prompt::asks) in order; once used up, `answer`. Other boxes
    // answer true.
    std::deque<bool> answers;
    bool answer = false;
    // Runs while each box is up, as the events of a real box's nested loop would.
    std::function<void()> while_shown;

    bool record(const ui::Prompt& box) {
        prompts.push_back(box);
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
        answers.clear();
        answer = false;
        while_shown = nullptr;
    }
};
