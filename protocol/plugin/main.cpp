// protoc-gen-brisvane: turns the schema into plain structs with an encoder and
// a decoder each, on the wire runtime of protocol/src.

#include "protocol/plugin/emit.hpp"

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <memory>

namespace {

namespace pb = google::protobuf;
using namespace brisvane::protogen;

// Copies the text into the chunks the stream hands out; when the last chunk is only partly filled,
// BackUp hands the rest back so the file ends with the text. Example: 10 bytes into 8-byte chunks
// fill one chunk, then take 2 bytes and back up 6. An empty text opens an empty file. False only
// when Next fails.
bool write(pb::compiler::GeneratorContext* context, const std::string& name,
           const std::string& text) {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(name));
    void* data;
    int size;
    std::size_t done = 0;
    while (done < text.size()) {
        if (!out->Next(&data, &size)) return false;
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), text.size() - done);
        std::memcpy(data, text.data() + done, n);
        done += n;
        if (n < static_cast<std::size_t>(size)) out->BackUp(size - static_cast<int>(n));
    }
    return true;
}

class Generator : public pb::compiler::CodeGenerator {
public:
    // A single file goes through GenerateAll as a one-element list, so both paths share every
    // check.
    bool Generate(const pb::FileDescriptor* file, const std::string& parameter,
                  pb::compiler::GeneratorContext* context, std::string* error) const override {
        return GenerateAll({file}, parameter, context, error);
    }

    bool GenerateAll(const std::vector<const pb::FileDescriptor*>& files,
                     const std::string& parameter, pb::compiler::GeneratorContext* context,
                     std::string* error) const override {
        // Every check comes before any write: a bad option, a non-proto3 file or an unreadable
        // command-id list fails the run with nothing emitted.
        Options options;
        if (!parseOptions(parameter, options, error)) return false;
        for (const auto* f : files) {
            if (f->syntax() != pb::FileDescriptor::SYNTAX_PROTO3) {
                *error = f->name() + ": only proto3 schemas are supported";
                return false;
            }
        }
        std::set<std::string> cmd_names;
        if (!options.cmd_ids.empty() && !readCmdNames(options.cmd_ids, cmd_names, error))
            return false;
        // One model over all files, so boxing sees containment cycles that cross file boundaries.
        Model model(files, options, std::move(cmd_names));
        // Each file yields its header and then its source; the first failed write stops the run.
        for (const auto* f : files) {
            if (!write(context, headerName(model, f), emitHeader(model, f)) ||
                !write(context, sourceName(model, f), emitSource(model, f))) {
                *error = "cannot write the output of " + f->name();
                return false;
            }
        }
        if (!options.umbrella.empty() &&
            !write(context, options.umbrella, emitUmbrella(model, files))) {
            *error = "cannot write " + options.umbrella;
            return false;
        }
        if (!options.registry.empty() &&
            !write(context, options.registry, emitRegistry(model, files))) {
            *error = "cannot write " + options.registry;
            return false;
        }
        return true;
    }

    // Declares proto3 optional fields as supported; otherwise protoc rejects schemas that use
    // them.
    std::uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }
};

} // namespace

int main(int argc, char* argv[]) {
    Generator generator;
    return pb::compiler::PluginMain(argc, argv, &generator);
}
