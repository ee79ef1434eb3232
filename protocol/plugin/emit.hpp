#pragma once

#include "protocol/plugin/model.hpp"

#include <string>
#include <vector>

namespace brisvane::protogen {

std::string headerName(const Model& m, const pb::FileDescriptor* file);
std::string sourceName(const Model& m, const pb::FileDescriptor* file);

// One header (enumerations, structs, function declarations) and one source
// (encoders and decoders) per schema file, so each compiles on its own.
std::string emitHeader(const Model& m, const pb::FileDescriptor* file);
std::string emitSource(const Model& m, const pb::FileDescriptor* file);

// A header that includes every generated header.
std::string emitUmbrella(const Model& m, const std::vector<const pb::FileDescriptor*>& files);

// The table of request decoders (messages whose name ends in the request
// suffix), for the robustness tests and the fuzz target.
std::string emitRegistry(const Model& m, const std::vector<const pb::FileDescriptor*>& files);

} // namespace brisvane::protogen
