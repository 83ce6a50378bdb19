/*
 * Builds the header list of an outgoing request: each row is validated, its name lower-cased, and
 * appended in order, then the authentication adds its own header. The first refusal is recorded in
 * error, and every later append is then ignored.
 */
#include "http_client/headers.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "model/text.hpp"

namespace sorvel {

namespace {

// The token characters allowed in HTTP field names: letters, digits and this punctuation set.
bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A name as it can be shown in a message: control bytes and non-ASCII escaped.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      // Each such byte becomes four characters, e.g. a line feed shows as "\x0A"; the buffer holds
      // those plus the terminator.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
  // An empty name is refused as well as any non-token byte.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // CR, LF, DEL and every byte at or above 0x80 are refused, so a value holding UTF-8 text fails
    // too.
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
}

void OutgoingRequest::append(std::string_view name, std::string_view value) {
  // Only the first refusal is kept.
  if (error) return;
  if (!is_valid_header_name(name)) {
    error = "invalid HTTP header name \"" + printable(name) + "\"";
    return;
  }
  std::string lower = ascii_lower(name);
  if (!is_valid_header_value(value)) {
    // The value itself may be a secret: only the header is named.
    error = "invalid HTTP header value for \"" + lower + "\"";
    return;
  }
  headers.emplace_back(std::move(lower), std::string(value));
}

bool OutgoingRequest::has(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_iequals(h.first, name); });
}

std::string base64_encode(std::string_view bytes) {
  // Room for 4 output bytes per started group of 3 plus the NUL that EVP_EncodeBlock writes; 5
  // input bytes give a buffer of 9 and a length of 8, and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool apply_headers_and_auth(OutgoingRequest& out, const ApiRequest& resolved) {
  bool content_type_given = false;
  // Every row is appended, duplicates included; a row named Content-Type counts even when its
  // append was refused.
  for (const auto& row : resolved.headers) {
    out.append(row.key, row.value);
    if (ascii_iequals(row.key, "content-type")) content_type_given = true;
  }
  std::visit(
      [&](const auto& auth) {
        using T = std::decay_t<decltype(auth)>;
        if constexpr (std::is_same_v<T, AuthBearer>) {
          // A token that trims to nothing adds no header.
          std::string_view token = trim_white_space(auth.token);
          if (!token.empty()) out.append("authorization", "Bearer " + std::string(token));
        } else if constexpr (std::is_same_v<T, AuthBasic>) {
          // Either part alone is enough: username "u" with an empty password sends the Base64 of
          // "u:".
          if (!auth.username.empty() || !auth.password.empty())
            out.append("authorization", "Basic " + base64_encode(auth.username + ":" + auth.password));
        } else if constexpr (std::is_same_v<T, AuthApiKey>) {
          // Only header placement adds anything here; the key is trimmed, the value is sent as
          // given, and the name is recorded as a credential even if its append was refused.
          if (auth.add_to == AddTo::Header) {
            std::string_view key = trim_white_space(auth.key);
            if (!key.empty()) {
              out.append(key, auth.value);
              out.credential_headers.push_back(ascii_lower(key));
            }
          }
        }
      },
      resolved.auth);
  return content_type_given;
}

}  // namespace sorvel
