// An environment edited elsewhere, applied to the copy held now.
//
// The page edits its own copy of an environment while sends capture variables into the
// held one. A save that carries the copy its edits were made on (`base`) changes only what
// the user changed since that copy: a variable captured meanwhile stays, and where both
// sides changed the same field, the edit wins.
#pragma once

#include "model/records.hpp"

namespace sorvel {

// Variables are matched by key (the n-th row of a repeated key as its own); rows without a
// key belong to the edit alone. Field by field, what `edited` changed since `base` is taken
// from it and the rest from `current`; a row the edit removed is gone, one it added stays;
// a row that `current` no longer holds stays only where the edit changed it; rows new in
// `current` follow the edit's rows, before its trailing blank ones. The name follows the same
// rule; the id and file stem are `current`'s.
Environment merge_environment_edit(const Environment& base, const Environment& edited, const Environment& current);

}  // namespace sorvel
