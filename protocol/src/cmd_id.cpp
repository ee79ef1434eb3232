#include "protocol/src/cmd_id.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace brisvane::protocol {
namespace {

struct NamedId {
    std::string_view name;
    std::uint16_t value;
};

// Sorted by name at compile time, so a name lookup is a binary search over
// constant data: no allocation and no start-up work.
constexpr auto kByName = [] {
    std::array<NamedId, kNamedCmdCount> table{{
#define BRISVANE_CMD(value, name) {#name, value},
#include "protocol/src/cmd_id_list.inc"
#undef BRISVANE_CMD
    }};
    std::sort(table.begin(), table.end(),
              [](const NamedId& a, const NamedId& b) { return a.name < b.name; });
    return table;
}();

constexpr bool namesAreUnique() {
    for (std::size_t i = 1; i < kByName.size(); ++i) {
        if (kByName[i - 1].name == kByName[i].name) return false;
    }
    return true;
}
static_assert(namesAreUnique(), "every command-id name must be unique");

} // namespace

std::optional<std::string_view> cmdName(std::uint16_t id) noexcept {
    // A switch over the values lets the compiler build a jump table; duplicate
    // values would not compile.
    switch (id) {
#define BRISVANE_CMD(value, name)                                                                  \
    case value:                                                                                    \
        return std::string_view{#name};
#include "protocol/src/cmd_id_list.inc"
#undef BRISVANE_CMD
    default: return std::nullopt;
    }
}

std::optional<CmdID> cmdByName(std::string_view name) noexcept {
    auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                               [](const NamedId& e, std::string_view n) { return e.name < n; });
    if (it == kByName.end() || it->name != name) return std::nullopt;
    return CmdID{it->value};
}

void appendCmdText(std::string& out, CmdID id) {
    out.append("root.CmdID");
    if (auto n = cmdName(id)) {
        out.push_back('.');
        out.append(*n);
        return;
    }
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::to_underlying(id));
    (void)ec; // five digits always fit
    out.push_back('(');
    out.append(digits, end);
    out.push_back(')');
}

std::string cmdText(CmdID id) {
    std::string out;
    appendCmdText(out, id);
    return out;
}

} // namespace brisvane::protocol
