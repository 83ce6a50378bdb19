#include "http_client/transfer_decode.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>

#include "model/text.hpp"

namespace sorvel {

class ContentDecoder::Stage {
 public:
  virtual ~Stage() = default;
  virtual Status feed(std::string_view in, std::string& out, std::uint64_t limit) = 0;
  virtual Status finish(std::string& out, std::uint64_t limit) = 0;
};

namespace {

using Status = ContentDecoder::Status;
constexpr std::size_t kStep = 64 * 1024;

// gzip (possibly several members) or zlib-wrapped deflate; a "deflate" body
// that turns out to be raw deflate is retried as such, as servers send both.
class ZlibStage final : public ContentDecoder::Stage {
 public:
  explicit ZlibStage(bool gzip) : gzip_(gzip) { init(gzip ? 16 + MAX_WBITS : MAX_WBITS); }
  ~ZlibStage() override { inflateEnd(&z_); }

  Status feed(std::string_view in, std::string& out, std::uint64_t limit) override {
    if (!gzip_ && !produced_) head_.append(in);
    return run(in, out, limit);
  }

  Status finish(std::string&, std::uint64_t) override {
    // A stream that never reached its end (cut short) is corrupt; an empty
    // body is accepted as nothing.
    if (ended_ || (!seen_input_)) return Status::Ok;
    return Status::Corrupt;
  }

 private:
  void init(int bits) {
    z_ = z_stream{};
    inflateInit2(&z_, bits);
  }

  // Inflates into up to kStep more bytes at the end of `out`; `got` is how
  // many it wrote. Returns zlib's code.
  int inflate_step(std::string& out, std::size_t& got) {
    const std::size_t old = out.size();
    out.resize(old + kStep);
    z_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    z_.avail_out = static_cast<uInt>(kStep);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    got = kStep - z_.avail_out;
    out.resize(old + got);
    return rc;
  }

  Status run(std::string_view in, std::string& out, std::uint64_t limit) {
    if (!in.empty()) seen_input_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    while (z_.avail_in > 0) {
      if (ended_) {
        // Another gzip member may follow; anything else is trailing junk we ignore.
        if (!gzip_ || static_cast<unsigned char>(*z_.next_in) != 0x1f) return Status::Ok;
        inflateReset(&z_);
        ended_ = false;
      }
      std::size_t got = 0;
      const int rc = inflate_step(out, got);
      if (got > 0) produced_ = true;
      if (out.size() > limit) return Status::TooLarge;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (rc == Z_DATA_ERROR && !gzip_ && !produced_ && !raw_) {
        // Not zlib-wrapped: start over as raw deflate with what we have seen.
        inflateEnd(&z_);
        init(-MAX_WBITS);
        raw_ = true;
        std::string replay = std::move(head_);
        head_.clear();
        return run(replay, out, limit);
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Status::Corrupt;
      if (rc == Z_BUF_ERROR && got == 0) break;
    }
    // Drain output still pending inside zlib.
    while (!ended_) {
      std::size_t got = 0;
      const int rc = inflate_step(out, got);
      if (out.size() > limit) return Status::TooLarge;
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return Status::Corrupt;
      if (got == 0) break;
    }
    if (produced_) head_.clear();
    return Status::Ok;
  }

  z_stream z_{};
  bool gzip_;
  bool raw_ = false;
  bool ended_ = false;
  bool produced_ = false;
  bool seen_input_ = false;
  std::string head_;  // input kept until the first output, for the raw retry
};

class BrotliStage final : public ContentDecoder::Stage {
 public:
  BrotliStage() : st_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliStage() override { BrotliDecoderDestroyInstance(st_); }

  Status feed(std::string_view in, std::string& out, std::uint64_t limit) override {
    if (!in.empty()) seen_input_ = true;
    const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    for (;;) {
      if (done_) return Status::Ok;  // trailing bytes after the stream are ignored
      std::size_t old = out.size();
      out.resize(old + kStep);
      auto* next_out = reinterpret_cast<uint8_t*>(out.data() + old);
      std::size_t avail_out = kStep;
      auto rc = BrotliDecoderDecompressStream(st_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.resize(old + (kStep - avail_out));
      if (out.size() > limit) return Status::TooLarge;
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
        done_ = true;
        return Status::Ok;
      }
      if (rc == BROTLI_DECODER_RESULT_ERROR) return Status::Corrupt;
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Status::Ok;
      // NEEDS_MORE_OUTPUT: loop with a fresh step.
    }
  }

  Status finish(std::string&, std::uint64_t) override {
    return (done_ || !seen_input_) ? Status::Ok : Status::Corrupt;
  }

 private:
  BrotliDecoderState* st_;
  bool done_ = false;
  bool seen_input_ = false;
};

}  // namespace

ContentDecoder::ContentDecoder(const std::vector<std::string>& codings) {
  // Codings are listed in the order they were applied; decode in reverse.
  std::vector<std::string> list;
  for (const auto& header : codings) {
    std::string_view rest = header;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!item.empty()) list.push_back(ascii_lower(item));
    }
  }
  std::vector<std::unique_ptr<Stage>> stages;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (*it == "identity") continue;
    if (*it == "gzip" || *it == "x-gzip") stages.push_back(std::make_unique<ZlibStage>(true));
    else if (*it == "deflate") stages.push_back(std::make_unique<ZlibStage>(false));
    else if (*it == "br") stages.push_back(std::make_unique<BrotliStage>());
    else return;  // unknown coding: keep the body as received
  }
  stages_ = std::move(stages);
}

ContentDecoder::~ContentDecoder() = default;
ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;

ContentDecoder::Status ContentDecoder::feed(std::string_view in, std::string& out, std::uint64_t limit) {
  if (stages_.empty()) {
    if (out.size() + in.size() > limit) return Status::TooLarge;
    out.append(in);
    return Status::Ok;
  }
  std::string a(in), b;
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    bool last = i + 1 == stages_.size();
    std::string& target = last ? out : b;
    if (!last) b.clear();
    Status s = stages_[i]->feed(a, target, last ? limit : limit);
    if (s != Status::Ok) return s;
    if (!last) std::swap(a, b);
  }
  return Status::Ok;
}

ContentDecoder::Status ContentDecoder::finish(std::string& out, std::uint64_t limit) {
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    std::string tail;
    bool last = i + 1 == stages_.size();
    Status s = stages_[i]->finish(last ? out : tail, limit);
    if (s != Status::Ok) return s;
    if (!last && !tail.empty()) {
      for (std::size_t j = i + 1; j < stages_.size() && s == Status::Ok; ++j) {
        std::string next;
        bool l = j + 1 == stages_.size();
        s = stages_[j]->feed(tail, l ? out : next, limit);
        if (!l) tail = std::move(next);
      }
      if (s != Status::Ok) return s;
    }
  }
  return Status::Ok;
}

}  // namespace sorvel
