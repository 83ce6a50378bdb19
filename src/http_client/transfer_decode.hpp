// Content-Encoding decoding of response bodies (gzip, deflate, br), done by
// us rather than by curl so that a body whose coding is unknown can still be
// shown as received while a broken one fails the read, and so that the
// decoded size is bounded while decoding (a small compressed body can expand
// without limit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

class ContentDecoder {
 public:
  enum class Status { Ok, Corrupt, TooLarge };

  // `codings` are the values of every Content-Encoding header, in order.
  // Unknown codings make the decoder inactive: the body stays as received.
  explicit ContentDecoder(const std::vector<std::string>& codings);
  ~ContentDecoder();
  ContentDecoder(ContentDecoder&&) noexcept;
  ContentDecoder& operator=(ContentDecoder&&) noexcept;

  // True when at least one coding is applied and all are known.
  bool active() const { return !stages_.empty(); }

  // Appends the decoded form of `in` to `out`; fails with TooLarge as soon as
  // `out` would exceed `limit` bytes.
  Status feed(std::string_view in, std::string& out, std::uint64_t limit);
  // The body ended: a stream cut short is Corrupt.
  Status finish(std::string& out, std::uint64_t limit);

  class Stage;

 private:
  std::vector<std::unique_ptr<Stage>> stages_;  // applied first to last
};

// The codings we ask for and can decode.
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br";

}  // namespace sorvel
