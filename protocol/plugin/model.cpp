/*
 * Turns the protoc parameter and an optional command-id list into Options and a name set, then
 * builds a Model over the requested files. The constructor collects every message, nested ones
 * after their parent and map entries skipped, then groups messages into strongly connected
 * components over value and list containment. boxed compares those component numbers, ordered uses
 * them to sort a file's structs so held types come first, and the naming methods flatten nesting
 * into one identifier. The Options and names are moved into the Model, so they must be complete
 * before it is built.
 */
#include "protocol/plugin/model.hpp"

#include <fstream>

#include "protocol/plugin/names.hpp"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace brisvane::protogen {

bool isMapEntry(const pb::Descriptor* d) {
    return d->options().map_entry();
}

// Items are split on commas and empty ones skipped; a key without '=' gets an empty value, and a
// later duplicate overrides an earlier one. An unknown key fails at once, leaving the items before
// it already applied.
bool parseOptions(const std::string& parameter, Options& out, std::string* error) {
    std::stringstream in(parameter);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        auto eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "namespace")
            out.ns = value;
        else if (key == "prefix")
            out.prefix = value;
        else if (key == "umbrella")
            out.umbrella = value;
        else if (key == "registry")
            out.registry = value;
        else if (key == "request_suffix")
            out.request_suffix = value;
        else if (key == "cmd_ids")
            out.cmd_ids = value;
        else {
            *error = "unknown option: " + key;
            return false;
        }
    }
    return true;
}

// Only lines with the mark at column zero count; the name runs from the first comma to the next
// ')' with leading spaces dropped, so "BRISVANE_CMD(12, CmdFoo)" adds CmdFoo. The value is not
// read, and lines without a comma or ')' are skipped.
bool readCmdNames(const std::string& path, std::set<std::string>& out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the command-id list " + path;
        return false;
    }
    // Lines of the form BRISVANE_CMD(<value>, <name>); anything else is a comment.
    const std::string mark = "BRISVANE_CMD(";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(mark, 0) != 0) continue;
        auto comma = line.find(',');
        auto close = line.find(')', comma);
        if (comma == std::string::npos || close == std::string::npos) continue;
        std::string name = line.substr(comma + 1, close - comma - 1);
        name.erase(0, name.find_first_not_of(' '));
        out.insert(name);
    }
    return true;
}

Model::Model(const std::vector<const pb::FileDescriptor*>& files, Options options,
             std::set<std::string> cmd_names)
    : options_(std::move(options)), cmd_names_(std::move(cmd_names)) {
    for (const auto* file : files)
        for (int i = 0; i < file->message_type_count(); ++i)
            collect(file->message_type(i));

    // Strongly connected components (Tarjan) over "holds by value or in a
    // list": a field whose type lies in its own message's component is boxed.
    std::map<const pb::Descriptor*, int> index, low;
    std::vector<const pb::Descriptor*> stack;
    std::set<const pb::Descriptor*> on_stack;
    int counter = 0, components = 0;
    // Tarjan's visit: low[v] is the smallest index reachable through messages still on the stack;
    // when it equals v's own index, v roots a component and everything above it is popped into it.
    // Example: A holds B and B lists A, so B sees A on the stack, both lows become 0, and A and B
    // share one component.
    std::function<void(const pb::Descriptor*)> visit = [&](const pb::Descriptor* v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        on_stack.insert(v);
        // Lists count as edges here, so a cycle passing through a list still puts all its members
        // in one component.
        for (const auto* w : valueTargets(v, true)) {
            if (!index.contains(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on_stack.contains(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] == index[v]) {
            const pb::Descriptor* w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack.erase(w);
                component_[w] = components;
            } while (w != v);
            ++components;
        }
    };
    // Messages reached only through fields, imported ones included, also get a component through
    // the recursion.
    for (const auto* d : all_)
        if (!index.contains(d)) visit(d);
}

// Pre-order, so a parent precedes its nested types in all_.
void Model::collect(const pb::Descriptor* d) {
    if (isMapEntry(d)) return;
    all_.push_back(d);
    for (int i = 0; i < d->nested_type_count(); ++i)
        collect(d->nested_type(i));
}

// The message types that `d` holds: singular and oneof fields, map values and,
// when asked, list elements. Map entries are looked through.
std::vector<const pb::Descriptor*> Model::valueTargets(const pb::Descriptor* d,
                                                       bool repeated) const {
    std::vector<const pb::Descriptor*> out;
    for (int i = 0; i < d->field_count(); ++i) {
        const auto* f = d->field(i);
        if (f->type() != pb::FieldDescriptor::TYPE_MESSAGE) continue;
        // A map is looked through to its value type; protobuf map keys cannot be messages, so only
        // the value can add a target.
        if (f->is_map()) {
            const auto* value = f->message_type()->map_value();
            if (value->type() == pb::FieldDescriptor::TYPE_MESSAGE)
                out.push_back(value->message_type());
        } else if (!f->is_repeated() || repeated) {
            out.push_back(f->message_type());
        }
    }
    return out;
}

// Joins the ancestors outermost first: Outer.Inner.Leaf becomes Outer_Inner_Leaf before cppName.
std::string Model::name(const pb::Descriptor* d) const {
    std::string n = d->name();
    for (auto* p = d->containing_type(); p; p = p->containing_type())
        n = p->name() + "_" + n;
    return cppName(n);
}

std::string Model::name(const pb::EnumDescriptor* d) const {
    std::string n = d->name();
    for (auto* p = d->containing_type(); p; p = p->containing_type())
        n = p->name() + "_" + n;
    return cppName(n);
}

std::string Model::qualified(const pb::Descriptor* d) const {
    return "::" + options_.ns + "::" + name(d);
}

std::string Model::qualified(const pb::EnumDescriptor* d) const {
    return "::" + options_.ns + "::" + name(d);
}

// True only for a singular, oneof or message-valued map field whose target shares the containing
// message's component; lists and scalar-valued maps are never boxed.
bool Model::boxed(const pb::FieldDescriptor* f) const {
    if (f->type() != pb::FieldDescriptor::TYPE_MESSAGE) return false;
    const pb::Descriptor* target = f->message_type();
    if (f->is_map()) {
        const auto* value = target->map_value();
        if (value->type() != pb::FieldDescriptor::TYPE_MESSAGE) return false;
        target = value->message_type();
    } else if (f->is_repeated()) {
        return false;
    }
    auto a = component_.find(f->containing_type());
    auto b = component_.find(target);
    return a != component_.end() && b != component_.end() && a->second == b->second;
}

// Post-order walk: each message places the in-file types it holds by value before itself, e.g. A
// holding B gives [B, A]. Boxed fields and lists within the same component add no constraint.
// Marking a message done before its fields lets cycles terminate.
std::vector<const pb::Descriptor*> Model::ordered(const pb::FileDescriptor* file) const {
    std::vector<const pb::Descriptor*> mine;
    for (const auto* d : all_)
        if (d->file() == file) mine.push_back(d);
    std::set<const pb::Descriptor*> in_file(mine.begin(), mine.end());
    std::set<const pb::Descriptor*> done;
    std::vector<const pb::Descriptor*> out;
    std::function<void(const pb::Descriptor*)> place = [&](const pb::Descriptor* d) {
        if (!done.insert(d).second) return;
        for (int i = 0; i < d->field_count(); ++i) {
            const auto* f = d->field(i);
            if (f->type() != pb::FieldDescriptor::TYPE_MESSAGE || boxed(f)) continue;
            const pb::Descriptor* t = f->message_type();
            if (f->is_map()) {
                const auto* value = t->map_value();
                if (value->type() != pb::FieldDescriptor::TYPE_MESSAGE) continue;
                t = value->message_type();
            } else if (f->is_repeated() && component_.at(t) == component_.at(d)) {
                continue; // a list of an incomplete type is fine
            }
            if (in_file.contains(t)) place(t);
        }
        out.push_back(d);
    };
    for (const auto* d : mine)
        place(d);
    return out;
}

// Top-level enumerations first, then those nested in this file's messages, in collection order.
std::vector<const pb::EnumDescriptor*> Model::enums(const pb::FileDescriptor* file) const {
    std::vector<const pb::EnumDescriptor*> out;
    for (int i = 0; i < file->enum_type_count(); ++i)
        out.push_back(file->enum_type(i));
    for (const auto* d : all_)
        if (d->file() == file)
            for (int i = 0; i < d->enum_type_count(); ++i)
                out.push_back(d->enum_type(i));
    return out;
}

std::string Model::fileStem(const pb::FileDescriptor* file) const {
    std::string n = file->name();
    // Strips the extension only when something precedes it: a/b.proto gives a/b.
    if (n.size() > 6 && n.ends_with(".proto")) n.resize(n.size() - 6);
    return n;
}

} // namespace brisvane::protogen

namespace brisvane::protogen {

// Only top-level messages qualify; the package is not part of the looked-up name.
std::string Model::cmdName(const pb::Descriptor* d) const {
    if (d->containing_type() != nullptr) return {};
    std::string name = "Cmd" + d->name();
    return cmd_names_.contains(name) ? name : std::string{};
}

bool Model::isRequest(const pb::Descriptor* d) const {
    const auto& n = d->name();
    const auto& suffix = options_.request_suffix;
    // The name must be strictly longer than the suffix: with CsReq, LoginCsReq is a request and
    // CsReq alone is not.
    return n.size() > suffix.size() &&
           n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace brisvane::protogen
