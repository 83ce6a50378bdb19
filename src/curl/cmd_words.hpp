// Commands copied for the Windows command prompt ("Copy as cURL (cmd)" in
// browsers): lines end with " ^", arguments are wrapped in ^"...^", a quote
// inside is \^" and other special characters carry a caret (^&, ^%, ^{).
// Such text is read in the two steps Windows itself applies: cmd.exe drops
// the carets, then the program's argument splitter handles quotes and
// backslashes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// True when the text is written for cmd.exe: a line ends with a caret, or the
// first argument after the program name opens with ^".
bool looks_like_cmd_command(std::string_view text);

// The words of a cmd.exe command line (program name included). Where a
// quoted region runs over a line end, cmd.exe would end the command there and
// run the rest as other commands: `broken_word`, when given, receives the
// index of the word in which that happens.
std::vector<std::string> split_cmd_words(std::string_view text,
                                         std::optional<std::size_t>* broken_word = nullptr);

// A command line as a Windows program's C runtime splits it into arguments
// (the second step above alone): what a program such as curl.exe receives.
std::vector<std::string> split_program_arguments(std::string_view line);

}  // namespace sorvel
