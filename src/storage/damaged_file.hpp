// A data file that is there but does not load (history.json, workspace.json)
// starts empty in memory, and the next save would replace it. Before that can
// happen it is kept beside itself as "<name>.damaged-<UTC time>", and standard
// error says so once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvel {

// Keeps `file` under a new name beside it, unless it is no regular file, is
// empty, or is kept already (a file of that name prefix is this very file).
// The kept name is a second link to the file, so nothing is written: the
// damaged file stays where it is until a save replaces it. Where links are
// not possible the file is moved instead. Returns the kept path, if any;
// `why` goes into the message.
std::optional<std::filesystem::path> keep_damaged_file(const std::filesystem::path& file, std::string_view why);

}  // namespace sorvel
