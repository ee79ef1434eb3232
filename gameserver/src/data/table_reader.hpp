#pragma once

// The shape shared by the resource tables, for the parsers' own .cpp files
// only (it pulls in the full JSON header): a root object whose one key holds
// an array of record objects, read in file order.

#include "common/error.hpp"
#include "gameserver/src/data/json_file.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace brisvane::gameserver::data {

// Reads each element of `list` (named `list_name` in messages) as an object
// with `read_one(record) -> Record`, stopping at the first failure.
template <typename Record, typename ReadOne>
std::vector<Record> readRecordList(FieldReader& reader, const nlohmann::json& list,
                                   std::string_view list_name, ReadOne&& read_one) {
    std::vector<Record> out;
    if (!reader.expectArray(list, list_name)) return out;
    out.reserve(list.size());
    std::size_t index = 0;
    for (const auto& element : list) {
        auto scope = reader.enter(list_name, index++);
        if (!reader.expectObject(element, "(record)")) break;
        out.push_back(read_one(element));
        if (!reader.ok()) break;
    }
    return out;
}

// The usual table: `root` must be an object holding the array `root_key`.
template <typename Record, typename ReadOne>
Result<std::vector<Record>> readTable(FieldReader& reader, const nlohmann::json& root,
                                      std::string_view root_key, ReadOne&& read_one) {
    if (!reader.expectObject(root, "(root)")) return fail(reader.error());
    const auto& list = reader.array(root, root_key);
    auto out = readRecordList<Record>(reader, list, root_key, read_one);
    if (!reader.ok()) return fail(reader.error());
    return out;
}

} // namespace brisvane::gameserver::data
