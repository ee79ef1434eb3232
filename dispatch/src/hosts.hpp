#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisvane::dispatch {

// The client-version prefixes that choose an official host: the first six
// characters of the version, compared exactly.
inline constexpr std::array<std::string_view, 4> kVersionPrefixes{"CNPROD", "CNBETA", "OSPROD",
                                                                  "OSBETA"};

// The official dispatch hosts, one per client-version prefix, in the order
// of kVersionPrefixes. A host may carry ":port".
using OfficialHosts = std::array<std::string, kVersionPrefixes.size()>;

// Placeholders under a reserved domain: a user who wants hotfix addresses
// fetched names the real hosts in the hosts file of the working folder.
OfficialHosts defaultOfficialHosts();

// Name of the optional hosts file in the working folder: a JSON object whose
// members, named by the prefixes (each optional), are host names, optionally
// with ":port".
inline constexpr std::string_view kHostsFileName = "dispatch_hosts.json";

// Reads the hosts file; a missing file gives the defaults, a malformed one
// the defaults and a warning.
OfficialHosts loadOfficialHosts(const std::filesystem::path& file);

} // namespace brisvane::dispatch
