// Valid-value and selection texts are lists of value names, each bare or in
// double quotes with inner quotes doubled, joined by ",". Every widget reads
// them here: whole names compare exactly, so a valid `26" wheel` never makes
// `26` valid too.
#pragma once

#include <string>
#include <vector>

namespace bremox::widgets {

// The names of a value text, in order; an empty text has none.
std::vector<std::string> ValueFields(const std::string& text);

// Whether `name` is one of the names of `text`.
bool HasValueField(const std::string& text, const std::string& name);

// The first name of a value text; empty when the text is.
std::string FirstValueField(const std::string& text);

}  // namespace bremox::widgets
