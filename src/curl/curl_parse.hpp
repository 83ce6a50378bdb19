// Reading a pasted cURL command line into one request.
//
// Only the options that describe a request are understood (method, URL,
// headers, user, cookies, data, forms); transfer options are skipped. Nothing
// is ever run or read: "-d @file" stays the literal text "@file", and
// "-F field=@path" only records the path in a file row. A command is read by
// the quoting of the shell it was written for: the Windows command prompt
// (cmd_words), PowerShell (powershell_words), else a POSIX shell.
//
//   auto r = parse_curl("curl -X POST 'https://api.test/items?page=2' -d '{\"a\":1}'");
//   r->url;            // "https://api.test/items", with the row page = 2 in params
//   r->body.body_type; // BodyType::Json
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::string_view kCurlEmptyMessage = "Lệnh cURL trống.";
inline constexpr std::string_view kCurlFirstWordMessage = "Lệnh phải bắt đầu bằng từ khoá `curl`.";
inline constexpr std::string_view kCurlNoUrlMessage = "Không tìm thấy URL trong lệnh cURL.";

// What a parse changed that the user should hear of.
struct CurlImportNotes {
  // The -X name as written when it is a method Sorvel does not send (PURGE,
  // PROPFIND, a typo): the request then has the method it would have
  // without -X.
  std::string method_not_sent;
  // The option (--digest, --ntlm, --negotiate, --anyauth) that makes curl
  // send the credentials of -u only once the server asks for them, in a way
  // Sorvel does not send: the request then has no authentication.
  std::string auth_not_sent;
};

// The whole command as a request (fresh id, rows ending with one blank row),
// or one of the messages above, or "Thiếu giá trị cho cờ `<option>`".
// `notes`, when given, receives what the import changed.
std::expected<ApiRequest, std::string> parse_curl(std::string_view text, CurlImportNotes* notes = nullptr);

// The message of an import reply about a method read as `used` and
// authentication left out; empty when `notes` hold none.
std::string curl_import_message(const CurlImportNotes& notes, HttpMethod used);

// The quick test of the import route: after leading white space and an
// optional "$ " prompt, the text is "curl" alone or "curl" followed by a
// blank, a tab or a backslash-newline, or "curl.exe" followed by a blank.
// Case-sensitive.
bool looks_like_curl(std::string_view text);

// The text from its first line that is neither blank nor a shell comment
// ("# ...", "#!/bin/bash"): where a command copied from a script begins.
std::string_view skip_comment_lines(std::string_view text);

// Splits a command into words the way a POSIX shell quotes them: '...',
// "..." with backslash escapes, $'...' ANSI-C strings, backslash outside
// quotes. No expansion of any kind. Adjacent pieces join into one word. A
// backslash before a line end (LF or CR LF) continues the line: outside
// quotes it separates words like a blank, inside "..." it is dropped with
// the line end, inside '...' and $'...' both stay as text. A "#" that
// begins a word outside quotes starts a comment to the line's end, its
// backslash included: comments before the first word are skipped, and one
// after it ends the command with its line, as in the shell.
std::vector<std::string> split_curl_words(std::string_view text);

// The word after `index`, advancing `index` onto it; at the end of the words
// the message "Thiếu giá trị cho cờ `<option>`" (the index still advances).
std::expected<std::string, std::string> take_option_value(const std::vector<std::string>& words,
                                                          std::size_t& index, std::string_view option);

// A row named "accept" in any ASCII case.
bool has_accept_header(const std::vector<KeyValue>& headers);

}  // namespace sorvel
