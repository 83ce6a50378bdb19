// multipart/form-data encoding, file names and attachment reads.
#include "http_client/multipart.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sorvel {
namespace {

TEST(Multipart, EncodesPartsInOrder) {
  std::vector<MultipartPart> parts = {
      {"field", "value", std::nullopt},
      {"file", std::string("\x00\x01zz", 4), "a.bin"},
  };
  EXPECT_EQ(encode_multipart(parts, "BOUND"),
            "--BOUND\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
            "--BOUND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n" +
                std::string("\x00\x01zz", 4) + "\r\n--BOUND--\r\n");
  EXPECT_EQ(encode_multipart({}, "B"), "--B--\r\n");
  EXPECT_EQ(encode_multipart({{"f", "x", "a.png", "image/png"}}, "B"),
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n"
            "x\r\n--B--\r\n");
}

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
  auto body = encode_multipart({{"x\r\nContent-Type: evil", "v", "f\".txt"}}, "B");
  EXPECT_EQ(body.find("\r\nContent-Type"), std::string::npos);
  EXPECT_NE(body.find("filename=\"f%22.txt\""), std::string::npos);
}

TEST(Multipart, BoundaryShape) {
  auto a = make_multipart_boundary(), b = make_multipart_boundary();
  EXPECT_EQ(a.size(), 67u);
  EXPECT_NE(a, b);
  EXPECT_EQ(multipart_content_type("x"), "multipart/form-data; boundary=x");
}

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

TEST(ReadAttachment, ContentsAndErrors) {
  auto dir = std::filesystem::temp_directory_path() / ("sorvel-mp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "data.bin";
  std::ofstream(file, std::ios::binary) << std::string("abc\0def", 7);
  auto ok = read_attachment_file(file.string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::string("abc\0def", 7));

  struct Case {
    std::string path, want;
  } cases[] = {
      {(dir / "missing.txt").string(),
       "Cannot read attachment `" + (dir / "missing.txt").string() + "`: No such file or directory (os error 2)"},
      {dir.string(), "Cannot read attachment `" + dir.string() + "`: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto r = read_attachment_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.want);
  }
  std::atomic<bool> cancelled{true};
  EXPECT_FALSE(read_attachment_file(file.string(), &cancelled));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorvel
