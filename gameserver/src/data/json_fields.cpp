/*
 * Converts JSON values to 32-bit unsigned integers, either strictly (integer literals only) or
 * loosely (integral floats and numeric texts too), and fetches required object members. On the
 * loose path, integers go through u32FromIntegerLiteral and every float, read directly or parsed
 * from text, goes through fromIntegral, so both paths apply the same range check.
 */
#include "gameserver/src/data/json_fields.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace brisvane::gameserver::data {
namespace {

constexpr double kU32Max = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

Result<std::uint32_t> fromIntegral(double d) {
    // NaN, infinities and fractions such as 2.5 are wrong form; -0.0 passes both tests and yields
    // 0.
    if (!std::isfinite(d) || std::trunc(d) != d) return fail(Error::InvalidFormat);
    if (d < 0 || d > kU32Max) return fail(Error::Overflow);
    return static_cast<std::uint32_t>(d);
}

} // namespace

Result<std::uint32_t> u32FromIntegerLiteral(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return fail(Error::Overflow);
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_float()) {
        // Integer literals too long for 64 bits arrive as floats; they are out of
        // range all the same, which says more than "wrong form".
        double d = value.get<double>();
        // Example: 18446744073709551616 arrives as a float and is Overflow, while 3.0 or 1e3 is
        // InvalidFormat.
        if (std::isfinite(d) && (d < 0 || d > kU32Max)) return fail(Error::Overflow);
        return fail(Error::InvalidFormat);
    }
    return fail(Error::InvalidFormat);
}

Result<std::uint32_t> u32FromWholeNumber(const nlohmann::json& value) {
    // is_number_integer is also true for unsigned values, so both kinds take the literal path.
    if (value.is_number_integer()) return u32FromIntegerLiteral(value);
    if (value.is_number_float()) return fromIntegral(value.get<double>());
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const char* first = text.data();
        const char* last = first + text.size();
        std::uint64_t whole = 0;
        auto [end, ec] = std::from_chars(first, last, whole);
        if (ec == std::errc{} && end == last) {
            if (whole > std::numeric_limits<std::uint32_t>::max()) return fail(Error::Overflow);
            return static_cast<std::uint32_t>(whole);
        }
        if (ec == std::errc::result_out_of_range && end == last) return fail(Error::Overflow);
        // Texts the integer parse could not take whole, such as "12.0", "1e3" or "-5", are retried
        // as doubles: 12 and 1000 pass, -5 is Overflow.
        double d = 0;
        auto [fend, fec] = std::from_chars(first, last, d);
        // An empty text reaches here with fend equal to last, hence the explicit empty test; "abc"
        // stops at its first character.
        if (text.empty() || fend != last) return fail(Error::InvalidCharacter);
        if (fec == std::errc::result_out_of_range) return fail(Error::Overflow);
        if (fec != std::errc{}) return fail(Error::InvalidCharacter);
        return fromIntegral(d);
    }
    return fail(Error::InvalidFormat);
}

Result<const nlohmann::json*> requiredMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return fail(Error::InvalidFormat);
    auto it = object.find(key);
    if (it == object.end()) return fail(Error::MissingField);
    return &*it;
}

} // namespace brisvane::gameserver::data
