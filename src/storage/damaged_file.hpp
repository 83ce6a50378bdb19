// A data file that is there but does not load. A collection or environment
// file is left where it is, untouched: it is not loaded, and standard error
// says so at each start. A history or workspace file (history.json, workspace.json)
// starts empty in memory, and the next save would replace it. Before that can
// happen it is kept beside itself as "<name>.damaged-<UTC time>", and standard
// error says so once; the same line, without "sorvel: ", is the note the page
// shows after boot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/file_io.hpp"

namespace sorvel {

// Keeps `file` under a new name beside it, unless it is no regular file, is
// empty, or is kept already (a file of that name prefix is this very file).
// The kept name is a second link to the file, so nothing is written: the
// damaged file stays where it is until a save replaces it. Where links are
// not possible the file is moved instead. Returns what was said, if anything:
// "<file> could not be read (<why>); it is kept as <kept path>" (or "; it
// could not be kept aside: <error>").
std::optional<std::string> keep_damaged_file(const AtPath& file, std::string_view why);

// Says on standard error that `file` is not loaded and is left as it is, and
// returns the line said, without "sorvel: ":
// "<file> could not be read (<why>); it is not loaded and is left as it is".
std::string say_file_not_loaded(const std::filesystem::path& file, std::string_view why);

}  // namespace sorvel
