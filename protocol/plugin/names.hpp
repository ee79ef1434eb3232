#pragma once

#include <string>
#include <string_view>

namespace brisvane::protogen {

// The C++ name of a schema identifier: the identifier itself, or, when it is a
// C++ keyword, a name the standard library or the C headers may define as a
// macro, or a name the runtime uses in the same namespace, the identifier
// followed by one underscore.
std::string cppName(std::string_view identifier);

} // namespace brisvane::protogen
