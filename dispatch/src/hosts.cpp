/*
 * Gives the official dispatch hosts, one per client-version prefix: placeholder defaults, each of
 * which the optional JSON hosts file may replace. Every problem with the file falls back to the
 * defaults, for one prefix or for all, with a warning unless the file is simply absent.
 */
#include "dispatch/src/hosts.hpp"

#include "common/json_text.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"

#include <nlohmann/json.hpp>

namespace brisvane::dispatch {

OfficialHosts defaultOfficialHosts() {
    return {"cn-prod.dispatch.invalid", "cn-beta.dispatch.invalid", "os-prod.dispatch.invalid",
            "os-beta.dispatch.invalid"};
}

OfficialHosts loadOfficialHosts(const std::filesystem::path& file) {
    OfficialHosts hosts = defaultOfficialHosts();
    // Read at start only, but anything in the file's place (a FIFO, say)
    // must not keep the service from starting.
    auto text = files::readRegularFile(file);
    // A missing file is the usual case and stays silent; any other read error still returns the
    // defaults, with a warning.
    if (!text) {
        if (text.error() != Error::FileNotFound)
            log::warningf("[Dispatch] {} cannot be read: {}; using the placeholder hosts",
                          log::escaped(file.native()), name(text.error()));
        return hosts;
    }
    auto doc = json_text::parseOrderedJson(*text);
    if (!doc || !doc->is_object()) {
        log::warningf("[Dispatch] {} ignored: {}; using the placeholder hosts",
                      log::escaped(file.native()),
                      doc ? std::string_view("not a JSON object") : name(doc.error()));
        return hosts;
    }
    // The hosts and kVersionPrefixes share one order, so index i pairs a prefix with its slot:
    // {"OSPROD": "h:443"} sets hosts[2] alone, and the other three stay placeholders.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        auto it = doc->find(kVersionPrefixes[i]);
        if (it == doc->end()) continue;
        // A non-string or empty value keeps the placeholder for that prefix only; members not
        // named by a prefix are never read.
        if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
            log::warningf("[Dispatch] {}: \"{}\" must be a host name; using the placeholder",
                          log::escaped(file.native()), kVersionPrefixes[i]);
            continue;
        }
        hosts[i] = it->get<std::string>();
    }
    return hosts;
}

} // namespace brisvane::dispatch
