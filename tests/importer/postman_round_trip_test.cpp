// A Postman collection imported, exported as Postman and imported again
// gives the same requests: what the first import left out or changed stays
// so, and what it kept is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "exporter/collection_export.hpp"
#include "importer/collection_import.hpp"

namespace sorvel {
namespace {

// Per the count at the end of the test, only commented, get kept, head kept and files keep a body.
// A GET body is dropped unless disableBodyPruning is set, and the Search folder's setting reaches
// the HEAD request inside it; empty forms, a disabled body, a file body and the request without a
// body end with none.
const char* const kBodies = R"({"info":{"name":"Bodies","schema":"x"},"item":[
  {"name":"empty form","request":{"method":"POST","url":"u","body":{"mode":"formdata","formdata":[]}}},
  {"name":"empty url-encoded","request":{"method":"PUT","url":"u","body":{"mode":"urlencoded","urlencoded":[]}}},
  {"name":"commented","request":{"method":"POST","url":"u","body":{"mode":"raw",
    "raw":"{\n  // who\n  \"id\": {{id}}, /* n */ \"u\": \"http://x//y\"\n}","options":{"raw":{"language":"json"}}}}},
  {"name":"get pruned","request":{"method":"GET","url":"u","body":{"mode":"raw","raw":"{\"a\":1}"}}},
  {"name":"get kept","protocolProfileBehavior":{"disableBodyPruning":true},
   "request":{"method":"GET","url":"u","body":{"mode":"raw","raw":"{\"a\":1}"}}},
  {"name":"Search","protocolProfileBehavior":{"disableBodyPruning":true},"item":[
    {"name":"head kept","request":{"method":"HEAD","url":"u","body":{"mode":"urlencoded","urlencoded":[{"key":"q","value":"1"}]}}}]},
  {"name":"files","request":{"method":"POST","url":"u","body":{"mode":"formdata","formdata":[
    {"key":"docs","type":"file","src":["/a.txt","/b.png"],"contentType":"text/plain"},
    {"key":"none","type":"file","src":[]},{"key":"t","value":"{{$guid}}"}]}}},
  {"name":"disabled body","request":{"method":"POST","url":"u","body":{"mode":"raw","raw":"x","disabled":true}}},
  {"name":"file body","request":{"method":"POST","url":"u","body":{"mode":"file","file":{"src":"/x.bin"}}}},
  {"name":"dynamic","request":{"method":"POST","url":"{{base}}/p?ts={{$timestamp}}",
    "header":[{"key":"Idempotency-Key","value":"{{$guid}}"}]}}
]})";

TEST(PostmanRoundTrip, ExportedCollectionImportsToTheSameRequests) {
  auto first = import_collection_text(kBodies);
  ASSERT_TRUE(first.has_value()) << first.error();
  // The second import reads the Postman export of the first import's result, not the original
  // text.
  auto second = import_collection_text(export_postman_collection(*first));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->name, first->name);
  EXPECT_EQ(second->folders, first->folders);
  ASSERT_EQ(second->requests.size(), first->requests.size());
  std::size_t with_body = 0;
  for (const ApiRequest& before : first->requests) {
    // Folders come first in an export: requests are matched by name.
    auto found = std::find_if(second->requests.begin(), second->requests.end(),
                              [&](const ApiRequest& r) { return r.name == before.name; });
    ASSERT_NE(found, second->requests.end()) << before.name;
    ApiRequest again = *found;
    // Each import makes new ids; copying the first one lets the rest of the request be compared
    // whole.
    again.id = before.id;
    EXPECT_EQ(again, before) << before.name;
    // Counts bodies on the first import, so the test checks the pruning rules as well as the round
    // trip.
    if (before.body.body_type != BodyType::None) ++with_body;
  }
  // commented, get kept, head kept, files
  EXPECT_EQ(with_body, 4u);
}

}  // namespace
}  // namespace sorvel
