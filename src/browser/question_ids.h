#pragma once

// Question addresses and identifiers. The same question can be listed under slightly different
// addresses (relative, with a query, with a trailing "/"), so identity goes through one canonical
// form. Both functions are pure apart from a debug line in the engine log.

#include <QString>

namespace browser {

// The canonical form of a question address, in this order: a text not beginning with "http" is
// made absolute on marketplace_base_url() (with a "/" between unless it begins with one); one
// trailing "/" is removed; everything from the first "?" is cut. The "/" test runs before the
// query cut, so ".../q-1/?ref=x" keeps its "/". Fragments stay.
QString normalize_url(const QString& url);

// The identifier of the question at an address (never empty): the digits of a final "-<digits>"
// of the normalised address; else, trailing "/" stripped, the last path piece when the piece
// before it is "questions" (any letter case) or, failing that, when it is non-empty; else the
// whole normalised address.
QString extract_question_id(const QString& url);

}  // namespace browser
