#pragma once

// Stands in for the tabs' message boxes: records every box and answers questions with `answer`.

#include <QString>
#include <QVector>

#include "ui/tabs/prompt.h"

struct PromptRecord {
    ui::PromptKind kind;
    QString title;
    QString text;
};

struct PromptRecorder {
    QVector<PromptRecord> prompts;
    bool answer = false;

    ui::PromptFunction function() {
        return [this](QWidget*, ui::PromptKind kind, const QString& title, const QString& text) {
            prompts.append({kind, title, text});
            return answer;
        };
    }
};
