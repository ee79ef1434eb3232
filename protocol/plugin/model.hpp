#pragma once

// What the generator needs to know about the schema beyond the descriptors:
// the C++ names of types, which sub-message fields must live on the heap
// because a message contains itself, and the order in which the structs of
// one file can be defined.

#include <google/protobuf/descriptor.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace brisvane::protogen {

namespace pb = google::protobuf;

struct Options {
    std::string ns = "brisvane::proto";   // namespace of the generated types
    std::string prefix;                   // path prefix of generated files
    std::string umbrella;                 // umbrella header, optional
    std::string registry;                 // request-decoder table source, optional
    std::string request_suffix = "CsReq"; // messages listed in the table
    std::string cmd_ids; // command-id list (BRISVANE_CMD(value, name) lines), optional
};

bool parseOptions(const std::string& parameter, Options& out, std::string* error);

// Reads the names of a command-id list; false with `error` set when the file
// cannot be read.
bool readCmdNames(const std::string& path, std::set<std::string>& out, std::string* error);

class Model {
public:
    Model(const std::vector<const pb::FileDescriptor*>& files, Options options,
          std::set<std::string> cmd_names = {});

    const Options& options() const { return options_; }

    // Flattened C++ name of a message or enumeration (nested ones joined with
    // "_"), without and with the namespace.
    std::string name(const pb::Descriptor* d) const;
    std::string name(const pb::EnumDescriptor* d) const;
    std::string qualified(const pb::Descriptor* d) const;
    std::string qualified(const pb::EnumDescriptor* d) const;

    // True when the field's message type can reach the containing message, so
    // holding it by value would make the struct infinite.
    bool boxed(const pb::FieldDescriptor* f) const;

    // Messages of a file (map entries excluded) in an order where every
    // message follows the ones it holds by value.
    std::vector<const pb::Descriptor*> ordered(const pb::FileDescriptor* file) const;
    std::vector<const pb::EnumDescriptor*> enums(const pb::FileDescriptor* file) const;

    // Every message of every file, in file order.
    const std::vector<const pb::Descriptor*>& all() const { return all_; }

    std::string fileStem(const pb::FileDescriptor* file) const;

    // The name of the command id a message is sent under ("Cmd" + its name),
    // when the command-id list has one; empty otherwise.
    std::string cmdName(const pb::Descriptor* d) const;
    bool isRequest(const pb::Descriptor* d) const;

private:
    void collect(const pb::Descriptor* d);
    std::vector<const pb::Descriptor*> valueTargets(const pb::Descriptor* d, bool repeated) const;

    Options options_;
    std::set<std::string> cmd_names_;
    std::vector<const pb::Descriptor*> all_;
    std::map<const pb::Descriptor*, int> component_;
};

bool isMapEntry(const pb::Descriptor* d);

} // namespace brisvane::protogen
