#pragma once

// The window's name for the one prompt seam, which lives below both the window and the profile
// dialog.

#include "prompt/prompt.h"

namespace ui {

using prompt::Prompt;
using prompt::PromptFunction;
using prompt::show_message_box;

}  // namespace ui
