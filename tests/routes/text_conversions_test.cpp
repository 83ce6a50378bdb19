// The optional-text conversions that the routes apply to names, file names
// and addresses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "routes/text_conversions.hpp"

namespace sorvel {
namespace {

using OptText = std::optional<std::string>;

// Each of these functions maps an optional text to an optional text. non_blank returns nullopt for
// absent, empty or whitespace-only input and keeps other input unchanged, spaces included.
// non_empty drops only "" and absent input. trimmed strips both ends and may return "" rather than
// nullopt. file_name drops invalid UTF-8. openapi_url trims and drops blanks.
TEST(TextConversions, Table) {
  struct Case {
    const char* op;
    OptText (*fn)(const OptText&);
    OptText in, out;
  };
  const Case cases[] = {
      {"non_blank", non_blank_text, std::nullopt, std::nullopt},
      {"non_blank", non_blank_text, " \t ", std::nullopt},
      {"non_blank", non_blank_text, "", std::nullopt},
      {"non_blank", non_blank_text, "\xE2\x80\x83", std::nullopt},
      {"non_blank", non_blank_text, "  My API ", "  My API "},
      {"non_empty", non_empty_text, " ", " "},
      {"non_empty", non_empty_text, "", std::nullopt},
      {"non_empty", non_empty_text, std::nullopt, std::nullopt},
      {"trimmed", trimmed_text, std::nullopt, std::nullopt},
      {"trimmed", trimmed_text, "   ", ""},
      {"trimmed", trimmed_text, "\xC2\xA0 https://x.test/a \n", "https://x.test/a"},
      {"file_name", file_name_text, "env.json", "env.json"},
      {"file_name", file_name_text, "caf\xC3\xA9.env", "caf\xC3\xA9.env"},
      {"file_name", file_name_text, "bad\xFF.env", std::nullopt},
      {"file_name", file_name_text, std::nullopt, std::nullopt},
      {"openapi_url", openapi_url_to_fetch, "   ", std::nullopt},
      {"openapi_url", openapi_url_to_fetch, std::nullopt, std::nullopt},
      {"openapi_url", openapi_url_to_fetch, " http://h/openapi.yaml ", "http://h/openapi.yaml"},
  };
  // value_or labels an absent input, so a failing case can still be told apart in the message.
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.op << " " << c.in.value_or("<absent>");
}

// default_collection_name and default_env_import_name replace only absent input, keeping "" and
// spaces as given. new_collection_name_for_save also trims, and falls back on the default when the
// trimmed text is blank.
TEST(TextConversions, Defaults) {
  struct Case {
    const char* op;
    std::string (*fn)(const OptText&);
    OptText in;
    std::string out;
  };
  const Case cases[] = {
      {"collection", default_collection_name, std::nullopt, "My Collection"},
      {"collection", default_collection_name, "", ""},
      {"collection", default_collection_name, " x ", " x "},
      {"env_import", default_env_import_name, std::nullopt, "Imported .env"},
      {"env_import", default_env_import_name, "", ""},
      {"env_import", env_import_name_or_default, "prod", "prod"},
      {"save_name", new_collection_name_for_save, std::nullopt, "My Collection"},
      {"save_name", new_collection_name_for_save, " \t", "My Collection"},
      {"save_name", new_collection_name_for_save, "  Shop  ", "Shop"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.op << " " << c.in.value_or("<absent>");
}

// The name is the last path component, and a trailing slash is ignored, so /home/u/dir/ gives dir.
// The root, an empty path, a path ending in .. and invalid UTF-8 all give nullopt.
TEST(TextConversions, PathFileName) {
  struct Case {
    std::string path;
    OptText name;
  };
  const Case cases[] = {
      {"/home/u/dev.env", "dev.env"},   {"/home/u/dir/", "dir"}, {"prod", "prod"},
      {"/home/u/\xFF.env", std::nullopt}, {"/", std::nullopt},   {"", std::nullopt},
      {"/home/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name_text(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace sorvel
