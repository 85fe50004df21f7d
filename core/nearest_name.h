// The known name nearest to a mistyped one, for "did you mean" hints: edit
// distance with transpositions, ASCII letter case aside. A name is offered
// only when it is near enough to be a slip of the keyboard (at most two
// edits, or a third of the name's length for longer names). Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orva {

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`,
// letter case aside.
size_t NameDistance(const std::string& a, const std::string& b);

// The nearest of `known` to `name` when it is near enough; "" otherwise.
std::string NearestName(const std::string& name, const std::vector<std::string>& known);

}  // namespace orva
