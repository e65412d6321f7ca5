#pragma once

// Names for screen readers: every input of a window gets the text of its label as its accessible
// name, where the label is attached to a row around the input (which Qt does not follow) or only
// stands before it in the layout; "?" help buttons are named "Help" and described by their help.

class QWidget;

namespace ui {

// Names every input below `root` that has no accessible name of its own yet.
void name_inputs_from_labels(QWidget* root);

}  // namespace ui
