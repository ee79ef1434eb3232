#pragma once

#include "common/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisvane::gameserver::data {

// Reads a whole file. A missing file is FileNotFound; other failures carry the
// operating system's error. When `max_size` is given, a longer file fails with
// `too_long` (FileTooBig for tables, StreamTooLong for the save file).
Result<std::string> readWholeFile(const std::filesystem::path& path,
                                  std::size_t max_size = static_cast<std::size_t>(-1),
                                  Error too_long = Error::FileTooBig);

// Parses one JSON document the way every data file is read: a key that occurs
// twice in one object is DuplicateField; empty or truncated input is
// UnexpectedEndOfInput; anything else that is not one JSON document (trailing
// text included) is SyntaxError.
Result<nlohmann::json> parseJson(std::string_view text);

// readWholeFile followed by parseJson.
Result<nlohmann::json> readJsonFile(const std::filesystem::path& path);

} // namespace brisvane::gameserver::data
