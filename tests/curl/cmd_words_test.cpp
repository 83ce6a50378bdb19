// Commands written for the Windows command prompt.
#include "curl/cmd_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

TEST(CmdWords, LooksLikeCmd) {
  struct Case {
    std::string_view text;
    bool want;
  } cases[] = {
      {"curl ^\"https://x/^\"", true},
      {"curl.exe ^\"https://x/^\"", true},
      {"curl \"https://x/\" ^\n  -H \"a: b\"", true},
      {"curl \"https://x/\" ^\r\n  -H \"a: b\"", true},
      {"curl \"https://x/\" ^  \n  -H \"a: b\"", true},
      {"curl 'https://x/' \\\n  -H 'a: b'", false},
      {"curl 'https://x/' -d '{\"re\":\"^\"}'", false},  // a caret inside a bash word
      {"curl https://x/a^b", false},
      {"curl", false},
      // Our own export of an address holding a line end and a caret: a bash word.
      {"curl 'https://x/a\n^' \\\n  -H 'a: b'", false},
      {"curl -d 'x^\n' 'https://x/'", false},
      // An apostrophe after the first continued line leaves the command cmd.
      {"curl ^\"https://x/^\" ^\n  -H ^\"a: it's^\" ^\n  --compressed", true},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_cmd_command(c.text), c.want) << c.text;
}

TEST(CmdWords, Split) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"curl ^\"https://x/a?b=1^&c=2^\"", {"curl", "https://x/a?b=1&c=2"}},
      {"curl ^\"x^\" ^\n  -H ^\"a: b^\" ^\r\n  --compressed", {"curl", "x", "-H", "a: b", "--compressed"}},
      // A quote inside an argument: \^" is \" to the program, a literal quote.
      {"curl --data-raw ^\"^{^\\^\"a^\\^\":1^}^\"", {"curl", "--data-raw", "{\"a\":1}"}},
      // A backslash is doubled before a quote, alone elsewhere.
      {"curl -d ^\"^\\^\\^\\^\"x^\\^\\^\"", {"curl", "-d", "\\\"x\\"}},
      {"curl -d ^\"a\\b^\"", {"curl", "-d", "a\\b"}},
      // %^ keeps cmd from reading a variable; ^% is a literal percent.
      {"curl ^\"https://x/?q=red^%^20shoes^\"", {"curl", "https://x/?q=red%20shoes"}},
      // A line end inside a value: caret, line end, and the line end itself.
      {"curl -d ^\"one^\n\ntwo^\"", {"curl", "-d", "one\ntwo"}},
      {"curl -d ^\"^<tag^> ^| ^(x^)^\"", {"curl", "-d", "<tag> | (x)"}},
      // Plain "..." as typed by hand; "" inside quotes is one quote.
      {"curl \"https://x/\" -H \"X-A: say \"\"hi\"\"\"", {"curl", "https://x/", "-H", "X-A: say \"hi\""}},
      {"curl \"\" x", {"curl", "", "x"}},
      {"curl ^", {"curl"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_cmd_words(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace sorvel
