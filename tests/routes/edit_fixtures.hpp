// Records and lookups shared by the edit-route tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "model/record_readers.hpp"
#include "model/records.hpp"

namespace sorvel::test {

// A saved request in its editing form.
inline ApiRequest named_request(std::string name, FolderPath folder = {}) {
  // A request in the shape new_api_request makes, with only the name and folder set.
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  return r;
}

inline Collection collection_of(std::string name, std::vector<ApiRequest> requests = {},
                                std::vector<FolderPath> folders = {}) {
  Collection c = new_collection(name);
  c.requests = std::move(requests);
  c.folders = std::move(folders);
  return c;
}

// append_blank_variable leaves the environment in editing form, ending with a blank row, the shape
// the routes' replies use.
inline Environment environment_of(std::string name, std::vector<EnvVar> vars = {}) {
  Environment e = new_environment(name);
  e.variables = std::move(vars);
  append_blank_variable(e);
  return e;
}

inline std::string id_text(const Uuid& id) { return to_string(id); }

// Reads the whole file as bytes, with no newline translation.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names of the ".json" files in a folder, sorted.
inline std::vector<std::string> json_files(const std::filesystem::path& dir) {
  // The error_code form keeps a missing folder from throwing; it then yields no names. Sorting
  // makes the list independent of directory order.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every collection file of the folder, read back.
inline std::vector<Collection> collections_on_disk(const std::filesystem::path& dir) {
  std::vector<Collection> out;
  for (const auto& name : json_files(dir)) {
    auto read = collection_from_json_text(read_file(dir / name));
    // Files that do not read as a collection are skipped rather than failing the helper.
    if (!read) continue;
    // The stem is cleared so a record read back can be compared with one held in memory by its
    // content alone.
    read->file_stem.reset();
    out.push_back(std::move(*read));
  }
  return out;
}

inline std::vector<Environment> environments_on_disk(const std::filesystem::path& dir) {
  std::vector<Environment> out;
  for (const auto& name : json_files(dir)) {
    auto read = environment_from_json_text(read_file(dir / name));
    if (!read) continue;
    read->file_stem.reset();
    out.push_back(std::move(*read));
  }
  return out;
}

// The request names of a collection in the reply's "collections", in order.
inline std::vector<std::string> request_names(const nlohmann::ordered_json& collections, const Uuid& id) {
  // Ids are compared as text; an id no collection has gives an empty list.
  std::vector<std::string> names;
  for (const auto& c : collections)
    if (c["id"] == to_string(id))
      for (const auto& r : c["requests"]) names.push_back(r["name"].get<std::string>());
  return names;
}

}  // namespace sorvel::test
