// multipart/form-data encoding, file names, opening attachments and reading
// a streamed body.
#include "http_client/multipart.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

// The whole body, read in pieces of `step` bytes as the engine reads it.
std::string read_whole(const StreamedBody& body, std::size_t step = 7) {
  // Each read starts at out.size(), right after the bytes already taken. A zero count ends the
  // loop, and an error both fails the test and stops it.
  std::string out;
  std::string buf(step, '\0');
  for (;;) {
    auto got = body.read_at(out.size(), buf.data(), step);
    EXPECT_TRUE(got) << got.error();
    if (!got || *got == 0) break;
    out.append(buf, 0, *got);
  }
  // The bytes read must add up to the size the body announces before sending.
  EXPECT_EQ(out.size(), body.size());
  return out;
}

// Each part is a boundary line, a Content-Disposition header with filename only when one is given,
// an optional Content-Type, a blank line, and then the raw bytes, zero bytes included. The closing
// boundary ends the body, and on its own it makes up an empty form.
TEST(Multipart, EncodesPartsInOrder) {
  std::vector<MultipartPart> parts = {
      {"field", "value", std::nullopt},
      {"file", std::string("\x00\x01zz", 4), "a.bin"},
  };
  EXPECT_EQ(read_whole(encode_multipart(parts, "BOUND")),
            "--BOUND\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
            "--BOUND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n" +
                std::string("\x00\x01zz", 4) + "\r\n--BOUND--\r\n");
  EXPECT_EQ(read_whole(encode_multipart({}, "B")), "--B--\r\n");
  EXPECT_EQ(read_whole(encode_multipart({{"f", "x", "a.png", "image/png", nullptr}}, "B")),
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n"
            "x\r\n--B--\r\n");
}

// The double quote, CR and LF are percent-encoded, while plain text and UTF-8 are kept. As a
// result, a value cannot close its quotes or start a new header line.
TEST(Multipart, EscapesNamesAndFileNames) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a%22b"},
      {"line\r\nInjected: yes", "line%0D%0AInjected: yes"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_disposition_value(c.in), c.want);
  // With CR LF escaped in the name, no line of the body can begin with a Content-Type header.
  auto body = read_whole(encode_multipart({{"x\r\nContent-Type: evil", "v", "f\".txt"}}, "B"));
  EXPECT_EQ(body.find("\r\nContent-Type"), std::string::npos);
  EXPECT_NE(body.find("filename=\"f%22.txt\""), std::string::npos);
}

TEST(Multipart, BoundaryShape) {
  auto a = make_multipart_boundary(), b = make_multipart_boundary();
  // Two fresh boundaries must differ, so separate bodies do not share one.
  EXPECT_EQ(a.size(), 67u);
  EXPECT_NE(a, b);
  EXPECT_EQ(multipart_content_type("x"), "multipart/form-data; boundary=x");
}

// The last path component names the file, and a trailing / or /. is skipped. ., .., the root, the
// empty path and a name that is not valid UTF-8 fall back to upload.bin.
TEST(AttachmentFileName, Table) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/tmp/report.pdf", "report.pdf"}, {"report.pdf", "report.pdf"}, {"/tmp/dir/", "dir"},
      {"/tmp/dir/.", "dir"},             {"/tmp/..", "upload.bin"},    {"/", "upload.bin"},
      {"", "upload.bin"},                {".", "upload.bin"},          {"/tmp/caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"/tmp/bad\xff.txt", "upload.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_file_name(c.path), c.want) << c.path;
}

// Files are opened, not read: their bytes are taken from disk while the body
// is sent, between the text around them.
TEST(Multipart, FilePartsAreReadFromDiskWhileSent) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "a.bin", std::ios::binary) << std::string("abc\0def", 7);
  std::ofstream(dir.path() / "empty.txt", std::ios::binary) << "";
  // The size is fixed at open (7 here), so the body length can be announced before any file bytes
  // are read.
  auto a = AttachmentFile::open((dir.path() / "a.bin").string());
  auto empty = AttachmentFile::open((dir.path() / "empty.txt").string());
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*a)->size(), 7u);
  // Fields in order are name, text, file name, empty content type and the opened file. The empty
  // file still gets its headers and the CR LF that ends its part.
  StreamedBody body = encode_multipart({{"f", "", "a.bin", {}, *a}, {"t", "v", std::nullopt}, {"e", "", "e.txt", {}, *empty}}, "B");
  const std::string want = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n" +
                           std::string("abc\0def", 7) +
                           "\r\n--B\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n"
                           "--B\r\nContent-Disposition: form-data; name=\"e\"; filename=\"e.txt\"\r\n\r\n\r\n--B--\r\n";
  // Step sizes from one byte to past the whole body make reads start and end inside headers,
  // inside file bytes and across the joins between them.
  for (std::size_t step : {1, 3, 7, 64, 4096}) EXPECT_EQ(read_whole(body, step), want) << step;
  char c = 0;
  // Reading at exactly size() succeeds with zero bytes, which is how read_whole detects the end.
  auto at_end = body.read_at(body.size(), &c, 1);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(*at_end, 0u);

  // A file cut short after it was opened fails the read instead of sending
  // fewer bytes than announced.
  ::truncate((dir.path() / "a.bin").c_str(), 3);
  // Reads until an error or a zero count. After the file is cut to 3 bytes, the loop must end on
  // an error rather than on a short body.
  std::string buf(4096, '\0');
  std::uint64_t at = 0;
  std::expected<std::size_t, std::string> got;
  while ((got = body.read_at(at, buf.data(), buf.size())) && *got > 0) at += *got;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "attachment `" + (dir.path() / "a.bin").string() + "` became shorter while it was sent");
}

// Only regular files are attachments; anything else is refused at once,
// without waiting on it (a FIFO has no writer here) and without reading it.
TEST(AttachmentFile, OpensRegularFilesOnly) {
  test::ScratchDir dir;
  const std::string fifo = (dir.path() / "fifo").string(), socket_path = (dir.path() / "sock").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf bounds the copy to the size of sun_path.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string folder = dir.path().string(), missing = (dir.path() / "missing.txt").string();
  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "Cannot read attachment `" + missing + "`: No such file or directory (os error 2)"},
      {folder, "HTTP error: attachment `" + folder + "` is not a regular file (a folder)"},
      {fifo, "HTTP error: attachment `" + fifo + "` is not a regular file (a FIFO)"},
      {"/dev/zero", "HTTP error: attachment `/dev/zero` is not a regular file (a character device)"},
      {socket_path, "HTTP error: attachment `" + socket_path + "` is not a regular file (a socket)"},
  };
  // A missing path reports the system error text with its number. Each kind of file that is not
  // regular gets an HTTP error naming the kind.
  for (const auto& c : cases) {
    auto r = AttachmentFile::open(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.want);
  }
  ::close(sock);

}

}  // namespace
}  // namespace sorvel
