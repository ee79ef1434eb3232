#include "protocol/plugin/emit.hpp"

#include "protocol/plugin/names.hpp"

#include <set>
#include <sstream>

namespace brisvane::protogen {

namespace {

using FD = pb::FieldDescriptor;

const char* runtime = "::brisvane::proto::wire";

bool isString(const FD* f) {
    return f->type() == FD::TYPE_STRING || f->type() == FD::TYPE_BYTES;
}
bool isMessage(const FD* f) {
    return f->type() == FD::TYPE_MESSAGE;
}
bool isEnum(const FD* f) {
    return f->type() == FD::TYPE_ENUM;
}

// The runtime kind of a scalar, enumeration or string field.
std::string kind(const Model& m, const FD* f) {
    switch (f->type()) {
    case FD::TYPE_UINT32: return std::string(runtime) + "::Uint32";
    case FD::TYPE_UINT64: return std::string(runtime) + "::Uint64";
    case FD::TYPE_INT32: return std::string(runtime) + "::Int32";
    case FD::TYPE_INT64: return std::string(runtime) + "::Int64";
    case FD::TYPE_SINT32: return std::string(runtime) + "::Sint32";
    case FD::TYPE_SINT64: return std::string(runtime) + "::Sint64";
    case FD::TYPE_BOOL: return std::string(runtime) + "::Bool";
    case FD::TYPE_FLOAT: return std::string(runtime) + "::Float";
    case FD::TYPE_DOUBLE: return std::string(runtime) + "::Double";
    case FD::TYPE_FIXED32: return std::string(runtime) + "::Fixed32Kind";
    case FD::TYPE_FIXED64: return std::string(runtime) + "::Fixed64Kind";
    case FD::TYPE_SFIXED32: return std::string(runtime) + "::Sfixed32";
    case FD::TYPE_SFIXED64: return std::string(runtime) + "::Sfixed64";
    case FD::TYPE_ENUM: return std::string(runtime) + "::Enum<" + m.qualified(f->enum_type()) + ">";
    case FD::TYPE_STRING:
    case FD::TYPE_BYTES: return std::string(runtime) + "::String";
    default: return "";
    }
}

std::string scalarType(const Model& m, const FD* f) {
    switch (f->type()) {
    case FD::TYPE_UINT32:
    case FD::TYPE_FIXED32: return "::std::uint32_t";
    case FD::TYPE_UINT64:
    case FD::TYPE_FIXED64: return "::std::uint64_t";
    case FD::TYPE_INT32:
    case FD::TYPE_SINT32:
    case FD::TYPE_SFIXED32: return "::std::int32_t";
    case FD::TYPE_INT64:
    case FD::TYPE_SINT64:
    case FD::TYPE_SFIXED64: return "::std::int64_t";
    case FD::TYPE_BOOL: return "bool";
    case FD::TYPE_FLOAT: return "float";
    case FD::TYPE_DOUBLE: return "double";
    case FD::TYPE_ENUM: return m.qualified(f->enum_type());
    case FD::TYPE_STRING:
    case FD::TYPE_BYTES: return "::std::string";
    case FD::TYPE_MESSAGE: return m.qualified(f->message_type());
    default: return "";
    }
}

std::uint32_t wireOf(const FD* f) {
    switch (f->type()) {
    case FD::TYPE_DOUBLE:
    case FD::TYPE_FIXED64:
    case FD::TYPE_SFIXED64: return 1;
    case FD::TYPE_FLOAT:
    case FD::TYPE_FIXED32:
    case FD::TYPE_SFIXED32: return 5;
    case FD::TYPE_STRING:
    case FD::TYPE_BYTES:
    case FD::TYPE_MESSAGE: return 2;
    default: return 0;
    }
}

std::string tag(const FD* f, std::uint32_t wire) {
    return std::to_string((static_cast<std::uint32_t>(f->number()) << 3) | wire) + "u";
}

// Repeated enumerations go out one tag per element; other repeated numbers
// are packed unless the schema says otherwise.
bool packed(const FD* f) {
    return !isEnum(f) && f->is_packable() && f->is_packed();
}

const pb::OneofDescriptor* realOneof(const FD* f) {
    const auto* o = f->containing_oneof();
    if (o && o->field_count() == 1 && f->has_optional_keyword()) return nullptr;
    return o;
}

std::string mapValueKind(const Model& m, const FD* map) {
    const FD* v = map->message_type()->map_value();
    if (isMessage(v)) {
        return std::string(runtime) + (m.boxed(map) ? "::BoxedMessageValue<" : "::MessageValue<") +
               m.qualified(v->message_type()) + ">";
    }
    return kind(m, v);
}

std::string memberType(const Model& m, const FD* f) {
    if (f->is_map()) {
        const FD* k = f->message_type()->map_key();
        const FD* v = f->message_type()->map_value();
        std::string value = scalarType(m, v);
        if (isMessage(v))
            value = (m.boxed(f) ? "::brisvane::proto::Box<" : "::std::optional<") + value + ">";
        return "::std::vector<::std::pair<" + scalarType(m, k) + ", " + value + ">>";
    }
    if (f->is_repeated()) return "::std::vector<" + scalarType(m, f) + ">";
    if (isMessage(f)) {
        if (m.boxed(f)) return "::brisvane::proto::Box<" + scalarType(m, f) + ">";
        return "::std::optional<" + scalarType(m, f) + ">";
    }
    return scalarType(m, f);
}

std::string variantValueType(const Model& m, const FD* f) {
    if (isMessage(f) && m.boxed(f)) return "::brisvane::proto::Box<" + scalarType(m, f) + ">";
    return scalarType(m, f);
}

void emitEnum(std::ostream& h, const Model& m, const pb::EnumDescriptor* e) {
    h << "enum class " << m.name(e) << " : ::std::int32_t {\n";
    for (int i = 0; i < e->value_count(); ++i) {
        const auto* v = e->value(i);
        h << "    " << cppName(v->name()) << " = " << v->number() << ",\n";
    }
    h << "};\n\n";
}

void emitStruct(std::ostream& h, const Model& m, const pb::Descriptor* d) {
    std::string self = m.name(d);
    h << "struct " << self << " {\n";
    std::set<const pb::OneofDescriptor*> seen;
    for (int i = 0; i < d->field_count(); ++i) {
        const FD* f = d->field(i);
        const auto* o = realOneof(f);
        if (!o) {
            h << "    " << memberType(m, f) << " " << cppName(f->name()) << "{};\n";
            continue;
        }
        if (!seen.insert(o).second) continue;
        std::string alts = "::std::monostate";
        for (int j = 0; j < o->field_count(); ++j) {
            const FD* v = o->field(j);
            std::string vn = cppName(v->name());
            if (vn == self) vn += '_';
            h << "    struct " << vn << " {\n        " << variantValueType(m, v)
              << " value{};\n        bool operator==(const " << vn
              << "&) const = default;\n    };\n";
            alts += ", " + vn;
        }
        h << "    ::std::variant<" << alts << "> " << cppName(o->name()) << "{};\n";
    }
    h << "\n    bool operator==(const " << self << "&) const = default;\n};\n\n";
}

void emitEncodeField(std::ostream& c, const Model& m, const FD* f) {
    std::string member = "m." + cppName(f->name());
    if (f->is_map()) {
        const FD* k = f->message_type()->map_key();
        c << "    " << runtime << "::writeMap<" << tag(f, 2) << ", " << kind(m, k) << ", "
          << mapValueKind(m, f) << ">(w, " << member << ");\n";
    } else if (f->is_repeated()) {
        if (isMessage(f))
            c << "    " << runtime << "::writeMessages<" << tag(f, 2) << ">(w, " << member
              << ");\n";
        else if (isString(f))
            c << "    " << runtime << "::writeStrings<" << tag(f, 2) << ">(w, " << member << ");\n";
        else if (packed(f))
            c << "    " << runtime << "::writePacked<" << tag(f, 2) << ", " << kind(m, f) << ">(w, "
              << member << ");\n";
        else
            c << "    " << runtime << "::writeUnpacked<" << tag(f, wireOf(f)) << ", " << kind(m, f)
              << ">(w, " << member << ");\n";
    } else if (isMessage(f)) {
        c << "    " << runtime << "::writeMessage<" << tag(f, 2) << ">(w, " << member << ");\n";
    } else if (isString(f)) {
        c << "    " << runtime << "::writeString<" << tag(f, 2) << ">(w, " << member << ");\n";
    } else {
        c << "    " << runtime << "::writeNumber<" << tag(f, wireOf(f)) << ", " << kind(m, f)
          << ">(w, " << member << ");\n";
    }
}

// A oneof writes its active variant whatever its value.
void emitEncodeOneof(std::ostream& c, const Model& m, const pb::OneofDescriptor* o) {
    std::string member = "m." + cppName(o->name());
    c << "    switch (" << member << ".index()) {\n";
    for (int j = 0; j < o->field_count(); ++j) {
        const FD* v = o->field(j);
        std::string value = "::std::get<" + std::to_string(j + 1) + ">(" + member + ").value";
        c << "    case " << j + 1 << ": {\n";
        if (isMessage(v)) {
            c << "        w.tag<" << tag(v, 2) << ">();\n"
              << "        auto mark = w.beginLength();\n";
            if (m.boxed(v))
                c << "        if (" << value << ") encodeBody(*" << value << ", w);\n";
            else
                c << "        encodeBody(" << value << ", w);\n";
            c << "        w.endLength(mark);\n";
        } else {
            c << "        w.tag<" << tag(v, wireOf(v)) << ">();\n"
              << "        " << kind(m, v) << "::write(w, " << value << ");\n";
        }
        c << "        break;\n    }\n";
    }
    c << "    default: break;\n    }\n";
}

std::string readCall(const Model& m, const FD* f, const std::string& target) {
    if (isMessage(f)) return std::string(runtime) + "::readMessage(f, " + target + ", depth)";
    if (isString(f)) return std::string(runtime) + "::readString(f, " + target + ")";
    return std::string(runtime) + "::readNumber<" + kind(m, f) + ">(f, " + target + ")";
}

void emitDecodeCase(std::ostream& c, const Model& m, const pb::Descriptor* d, const FD* f) {
    std::string member = "m." + cppName(f->name());
    c << "        case " << f->number() << ": s = ";
    if (f->is_map()) {
        const FD* k = f->message_type()->map_key();
        c << runtime << "::appendMapEntry<" << kind(m, k) << ", " << mapValueKind(m, f) << ">(f, "
          << member << ", depth, r)";
    } else if (f->is_repeated()) {
        if (isMessage(f))
            c << runtime << "::appendMessage(f, " << member << ", depth, r)";
        else if (isString(f))
            c << runtime << "::appendString(f, " << member << ")";
        else
            c << runtime << "::appendNumbers<" << kind(m, f) << ">(f, " << member << ")";
    } else if (const auto* o = realOneof(f)) {
        std::string vn = cppName(f->name());
        if (vn == m.name(d)) vn += '_';
        std::string target =
            "m." + cppName(o->name()) + ".emplace<" + m.qualified(d) + "::" + vn + ">().value";
        c << readCall(m, f, target);
    } else {
        c << readCall(m, f, member);
    }
    c << "; break;\n";
}

void emitFunctions(std::ostream& c, const Model& m, const pb::Descriptor* d) {
    std::string t = m.qualified(d);
    c << "void encodeBody(const " << t << "& m, " << runtime << "::Writer& w) {\n";
    std::set<const pb::OneofDescriptor*> seen;
    for (int i = 0; i < d->field_count(); ++i) {
        const FD* f = d->field(i);
        if (const auto* o = realOneof(f)) {
            if (seen.insert(o).second) emitEncodeOneof(c, m, o);
        } else {
            emitEncodeField(c, m, f);
        }
    }
    if (d->field_count() == 0) c << "    (void)m;\n    (void)w;\n";
    c << "}\n\n";

    c << "void encode(const " << t << "& m, ::brisvane::proto::Buffer& out) {\n"
      << "    " << runtime << "::Writer w(out);\n    encodeBody(m, w);\n}\n\n";

    c << "::brisvane::Status decodeBody(" << t
      << "& m, const ::std::uint8_t* p, const ::std::uint8_t* end, int depth) {\n"
      << "    static_cast<void>(depth);\n"
      << "    " << runtime << "::Reader r(p, end);\n"
      << "    " << runtime << "::Field f;\n"
      << "    for (;;) {\n"
      << "        auto more = r.next(f);\n"
      << "        if (!more) return ::brisvane::fail(more.error());\n"
      << "        if (!*more) return {};\n";
    if (d->field_count() == 0) {
        c << "        static_cast<void>(m);\n    }\n}\n\n";
    } else {
        c << "        ::brisvane::Status s;\n        switch (f.number) {\n";
        for (int i = 0; i < d->field_count(); ++i)
            emitDecodeCase(c, m, d, d->field(i));
        c << "        default: continue;\n        }\n"
          << "        if (!s) return s;\n    }\n}\n\n";
    }
}

void emitDecodeEntry(std::ostream& c, const Model& m, const pb::Descriptor* d) {
    std::string t = m.qualified(d);
    c << "template <>\n::brisvane::Result<" << t << "> decode<" << t
      << ">(::std::span<const ::std::uint8_t> bytes) {\n"
      << "    try {\n"
      << "        " << t << " m;\n"
      << "        auto s = decodeBody(m, bytes.data(), bytes.data() + bytes.size(), 0);\n"
      << "        if (!s) return ::brisvane::fail(s.error());\n"
      << "        return m;\n"
      << "    } catch (const ::std::bad_alloc&) {\n"
      << "        return ::brisvane::fail(::brisvane::Error::OutOfMemory);\n"
      << "    }\n}\n\n";
}

std::string include(const Model& m, const pb::FileDescriptor* f) {
    return m.options().prefix + m.fileStem(f) + ".pb.hpp";
}

} // namespace

std::string headerName(const Model& m, const pb::FileDescriptor* file) {
    return include(m, file);
}

std::string sourceName(const Model& m, const pb::FileDescriptor* file) {
    return m.options().prefix + m.fileStem(file) + ".pb.cpp";
}

std::string emitHeader(const Model& m, const pb::FileDescriptor* file) {
    std::ostringstream h;
    auto messages = m.ordered(file);
    bool any_cmd = false;
    for (const auto* d : messages)
        any_cmd = any_cmd || !m.cmdName(d).empty();
    h << "// Generated by protoc-gen-brisvane from " << file->name() << ". Do not edit.\n"
      << "#pragma once\n\n#include \"protocol/src/wire.hpp\"\n";
    if (any_cmd) h << "#include \"protocol/src/message_cmd.hpp\"\n";
    for (int i = 0; i < file->dependency_count(); ++i)
        h << "#include \"" << include(m, file->dependency(i)) << "\"\n";
    h << "\nnamespace " << m.options().ns << " {\n\n";
    for (const auto* e : m.enums(file))
        emitEnum(h, m, e);
    for (const auto* d : messages)
        h << "struct " << m.name(d) << ";\n";
    h << "\n";
    for (const auto* d : messages)
        emitStruct(h, m, d);
    for (const auto* d : messages) {
        h << "void encode(const " << m.name(d) << "& m, ::brisvane::proto::Buffer& out);\n"
          << "void encodeBody(const " << m.name(d) << "& m, " << runtime << "::Writer& w);\n"
          << "::brisvane::Status decodeBody(" << m.name(d)
          << "& m, const ::std::uint8_t* p, const ::std::uint8_t* end, int depth);\n";
    }
    h << "\n} // namespace " << m.options().ns << "\n\nnamespace brisvane::proto {\n";
    for (const auto* d : messages) {
        h << "template <>\n::brisvane::Result<" << m.qualified(d) << "> decode<" << m.qualified(d)
          << ">(::std::span<const ::std::uint8_t> bytes);\n";
    }
    for (const auto* d : messages) {
        auto cmd = m.cmdName(d);
        if (cmd.empty()) continue;
        h << "template <> struct MessageCmd<" << m.qualified(d) << "> {\n"
          << "    static constexpr ::brisvane::protocol::CmdID id = "
             "::brisvane::protocol::CmdID::"
          << cmd << ";\n"
          << "    static constexpr bool is_request = " << (m.isRequest(d) ? "true" : "false")
          << ";\n};\n";
    }
    h << "} // namespace brisvane::proto\n";
    return h.str();
}

std::string emitSource(const Model& m, const pb::FileDescriptor* file) {
    std::ostringstream c;
    c << "// Generated by protoc-gen-brisvane from " << file->name() << ". Do not edit.\n"
      << "#include \"" << include(m, file) << "\"\n\n#include <new>\n\n"
      << "namespace " << m.options().ns << " {\n\n";
    auto messages = m.ordered(file);
    for (const auto* d : messages)
        emitFunctions(c, m, d);
    c << "} // namespace " << m.options().ns << "\n\nnamespace brisvane::proto {\n\n";
    for (const auto* d : messages)
        emitDecodeEntry(c, m, d);
    c << "} // namespace brisvane::proto\n";
    return c.str();
}

std::string emitUmbrella(const Model& m, const std::vector<const pb::FileDescriptor*>& files) {
    std::ostringstream h;
    h << "// Generated by protoc-gen-brisvane. Do not edit.\n#pragma once\n\n";
    for (const auto* f : files)
        h << "#include \"" << include(m, f) << "\"\n";
    return h.str();
}

std::string emitRegistry(const Model& m, const std::vector<const pb::FileDescriptor*>& files) {
    std::ostringstream c;
    c << "// Generated by protoc-gen-brisvane. Do not edit.\n"
      << "#include \"protocol/src/request_table.hpp\"\n\n";
    for (const auto* f : files)
        c << "#include \"" << include(m, f) << "\"\n";
    c << "\nnamespace brisvane::proto {\n\nnamespace {\n\n"
      << "template <typename T>\n::brisvane::Status decodeAndDrop(::std::span<const "
         "::std::uint8_t> "
         "bytes) {\n"
      << "    auto r = decode<T>(bytes);\n"
      << "    if (!r) return ::brisvane::fail(r.error());\n    return {};\n}\n\n"
      << "const RequestDecoder table[] = {\n";
    int count = 0;
    for (const auto* d : m.all()) {
        if (d->containing_type() || !d->name().ends_with(m.options().request_suffix)) continue;
        c << "    {\"" << d->name() << "\", &decodeAndDrop<" << m.qualified(d) << ">},\n";
        ++count;
    }
    if (count == 0) c << "    {\"\", nullptr},\n";
    c << "};\n\n} // namespace\n\n"
      << "::std::span<const RequestDecoder> requestDecoders() {\n"
      << "    return ::std::span<const RequestDecoder>(table, " << count << ");\n}\n\n"
      << "} // namespace brisvane::proto\n";
    return c.str();
}

} // namespace brisvane::protogen
