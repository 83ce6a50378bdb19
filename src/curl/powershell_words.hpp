// Commands written for PowerShell, as READMEs give them for Windows: the
// program is often `curl.exe` (plain `curl` names another command there),
// and lines end with a backtick, PowerShell's line continuation. Such text
// is read by PowerShell's own quoting: '...' is literal ('' is a quote
// inside), "..." takes backtick escapes ("" is a quote inside), and outside
// quotes a backtick takes the next character as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// True when the text is one PowerShell command over several lines: a line
// ends with a blank and a backtick (blanks after it allowed), PowerShell's
// line continuation, outside the quotes of PowerShell and of a POSIX shell
// (inside '...' a POSIX command holds it as text; the POSIX quotes that
// count are those before any POSIX leaves open, outside a POSIX comment,
// and none when POSIX leaves one open that PowerShell closes), and every
// line end outside PowerShell's quotes is one.
bool looks_like_powershell_command(std::string_view text);

// The words of a PowerShell command line (program name included); there is
// no expansion of $variables. A word in which every double quote is written
// \" was meant for Windows PowerShell 5.1, which hands it to curl.exe's own
// argument splitter: there \" is a quote, and the word is read so.
std::vector<std::string> split_powershell_words(std::string_view text);

}  // namespace sorvel
