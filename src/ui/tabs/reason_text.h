#pragma once

// The engine's reasons for not bidding (or for a partial result) as short sentences for the
// tutor. One table serves the Results tab and the Log tab's cards.

#include <QString>

namespace ui {

// The sentence for a reason as the engine records it: a code, optionally followed by details in
// parentheses ("filter_budget_page ($5.00 < $10.00)"). The details follow the sentence; a reason
// whose details are a code of their own reads both. An unknown code is returned as it is, so
// nothing the engine said is lost.
QString reason_sentence(const QString& reason);

}  // namespace ui
