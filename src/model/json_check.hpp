// Whether a text is exactly one JSON value, followed by nothing but JSON
// white space: the check a big response body gets instead of being parsed.
// Its answers are those of the tree readers that a smaller body is parsed
// with: the pull reader's syntax (skip_value, then finish), strings checked
// for escapes and control characters but not for UTF-8, a surrogate escape
// only as half of a pair, numbers for their form but not their range, and
// at most 127 nested arrays and objects.
//
// It reads the text 64 bytes at a time: one pass of byte comparisons finds
// the quotes, backslashes, brackets and the rest, the string spans follow
// from the quotes, and each token is held against the one before it with bit
// operations on the whole block. Only brackets, numbers, literals and
// backslashes are visited one by one.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace sorvel {

bool is_one_json_value(std::string_view text);

// The same check of a large text in parts that threads run side by side.
// Each part after the first starts right after a comma and guesses where the
// text stands there (inside an array, or an object when a key follows); the
// parts are then joined in order, and a part whose guess was wrong is checked
// again from where the text really stands. The text must outlive it.
class JsonCheckInParts {
 public:
  // At most `most_parts` parts of about `least_part_bytes` or more.
  JsonCheckInParts(std::string_view text, std::size_t most_parts, std::size_t least_part_bytes = std::size_t{1} << 20);
  ~JsonCheckInParts();
  JsonCheckInParts(JsonCheckInParts&&) noexcept;

  std::size_t parts() const;
  // Each part once, on any thread.
  void check_part(std::size_t k);
  // Once every part is checked: is_one_json_value's answer.
  bool is_one_value() const;

 private:
  struct Part;
  std::string_view text_;
  std::vector<Part> parts_;
};

}  // namespace sorvel
