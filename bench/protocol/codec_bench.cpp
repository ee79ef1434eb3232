// Encode and decode of three large messages with our generated code and with
// libprotobuf's generated C++ for the same schema, on the same bytes.
//
// The messages are filled through libprotobuf's reflection: every field set,
// sub-messages down to a fixed depth, lists of two elements except the lists
// that make each message large (the roster of a player sync, the entities of a
// scene, the avatars and waves of a battle). Our decoder reads the bytes that
// libprotobuf wrote, so both sides hold the same content.

#include "protocol/battle.pb.hpp"
#include "protocol/player_sync.pb.hpp"
#include "protocol/scene.pb.hpp"

#include "battle.pb.h"
#include "player_sync.pb.h"
#include "scene.pb.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace {

namespace pb = google::protobuf;
namespace proto = brisvane::proto;

// Builds three large messages through libprotobuf reflection from a seeded random stream and
// serializes each once into cached bytes. Each message then gets five timed cases: our decode and
// encode, and libprotobuf's parse (fresh or reused message) and serialize. Shape picks list sizes
// and depth, and Filler walks a message's descriptor recursively to set every field from Shape.
// sample() turns one filled message into the bytes that every case reads. main() prints the three
// sizes, which fills all messages, before any case runs.
struct Shape {
    std::map<std::string, int> counts; // list sizes by field full name
    // List size for every repeated or map field whose full name is not a key of counts.
    int default_count = 2;
    // Message fields are filled only while the current depth is below this; the root is depth 0,
    // so sub-messages reach depth 5 and a message at depth 5 gets no message fields.
    int max_depth = 5;
};

class Filler {
public:
    // A fixed seed and a fresh Filler per sample() make each message's bytes the same on every
    // run.
    Filler(const Shape& shape) : shape_(shape), rng_(20240601) {}

    void fill(pb::Message& m, int depth) {
        const pb::Descriptor* d = m.GetDescriptor();
        const pb::Reflection* r = m.GetReflection();
        for (int i = 0; i < d->field_count(); ++i) {
            const pb::FieldDescriptor* f = d->field(i);
            // Only real oneofs take this path; the synthetic oneof of a proto3 optional field is
            // set like a plain field.
            if (const auto* o = f->real_containing_oneof()) {
                // one variant per oneof, turning through them
                if (o->field(static_cast<int>(turn_++ % o->field_count())) != f) continue;
                // Keeps a later matching field from replacing the variant already set in this
                // oneof.
                if (r->HasOneof(m, o)) continue;
            }
            // Maps are repeated fields too, so this test must come before is_repeated; each entry
            // is a message whose key and value fields fill() sets, at depth + 1 with no max_depth
            // check on the entry itself.
            if (f->is_map()) {
                int n = count(f);
                for (int k = 0; k < n; ++k) {
                    pb::Message* entry = r->AddMessage(&m, f);
                    fill(*entry, depth + 1);
                }
            } else if (f->is_repeated()) {
                int n = count(f);
                for (int k = 0; k < n; ++k)
                    add(m, r, f, depth);
            } else {
                set(m, r, f, depth);
            }
        }
    }

private:
    // For example "brisvane.SceneInfo.entity_list" gives 400, and a field not in the map gives 2.
    int count(const pb::FieldDescriptor* f) {
        auto it = shape_.counts.find(f->full_name());
        return it != shape_.counts.end() ? it->second : shape_.default_count;
    }
    // The right shift of 0 to 27 bits spreads values over many varint lengths, and the low bit
    // keeps the result nonzero so the field is not left at its default and is written.
    std::uint32_t u32() { return static_cast<std::uint32_t>(rng_() >> (rng_() % 28)) | 1; }
    // A 32-bit draw moved up 20 bits gives large values with long varints; the low bit keeps them
    // nonzero.
    std::uint64_t u64() { return (static_cast<std::uint64_t>(rng_()) << 20) | 1; }
    std::string text() {
        // Length runs from 4 to 15 lowercase letters.
        std::string s(4 + rng_() % 12, 'a');
        for (auto& c : s)
            c = static_cast<char>('a' + rng_() % 26);
        return s;
    }
    // Ranges from 1.0 to about 14286.7, never zero.
    double real() { return 1.0 + static_cast<double>(rng_() % 100000) / 7.0; }
    int enumValue(const pb::FieldDescriptor* f) {
        const auto* e = f->enum_type();
        int v = e->value(static_cast<int>(rng_() % e->value_count()))->number();
        // When the draw lands on number 0 and the enum has another value, the second declared
        // value is used instead.
        return v == 0 && e->value_count() > 1 ? e->value(1)->number() : v;
    }

    void set(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
        using FD = pb::FieldDescriptor;
        switch (f->cpp_type()) {
        case FD::CPPTYPE_UINT32: r->SetUInt32(&m, f, u32()); break;
        case FD::CPPTYPE_UINT64: r->SetUInt64(&m, f, u64()); break;
        // Shifting right by one keeps the value within int32's positive range: at most 2^31 - 1.
        case FD::CPPTYPE_INT32: r->SetInt32(&m, f, static_cast<std::int32_t>(u32() >> 1)); break;
        case FD::CPPTYPE_INT64: r->SetInt64(&m, f, static_cast<std::int64_t>(u64() >> 1)); break;
        // true, as false is the default.
        case FD::CPPTYPE_BOOL: r->SetBool(&m, f, true); break;
        case FD::CPPTYPE_FLOAT: r->SetFloat(&m, f, static_cast<float>(real())); break;
        case FD::CPPTYPE_DOUBLE: r->SetDouble(&m, f, real()); break;
        case FD::CPPTYPE_ENUM: r->SetEnumValue(&m, f, enumValue(f)); break;
        case FD::CPPTYPE_STRING: r->SetString(&m, f, text()); break;
        case FD::CPPTYPE_MESSAGE:
            // At max_depth the sub-message is left unset rather than created empty.
            if (depth < shape_.max_depth) fill(*r->MutableMessage(&m, f), depth + 1);
            break;
        }
    }

    // Mirrors set(), appending one element per call.
    void add(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
        using FD = pb::FieldDescriptor;
        switch (f->cpp_type()) {
        case FD::CPPTYPE_UINT32: r->AddUInt32(&m, f, u32()); break;
        case FD::CPPTYPE_UINT64: r->AddUInt64(&m, f, u64()); break;
        case FD::CPPTYPE_INT32: r->AddInt32(&m, f, static_cast<std::int32_t>(u32() >> 1)); break;
        case FD::CPPTYPE_INT64: r->AddInt64(&m, f, static_cast<std::int64_t>(u64() >> 1)); break;
        case FD::CPPTYPE_BOOL: r->AddBool(&m, f, true); break;
        case FD::CPPTYPE_FLOAT: r->AddFloat(&m, f, static_cast<float>(real())); break;
        case FD::CPPTYPE_DOUBLE: r->AddDouble(&m, f, real()); break;
        case FD::CPPTYPE_ENUM: r->AddEnumValue(&m, f, enumValue(f)); break;
        case FD::CPPTYPE_STRING: r->AddString(&m, f, text()); break;
        case FD::CPPTYPE_MESSAGE:
            // At max_depth no element is added, so the list stays empty whatever count() gives.
            if (depth < shape_.max_depth) fill(*r->AddMessage(&m, f), depth + 1);
            break;
        }
    }

    Shape shape_;
    std::mt19937 rng_;
    // Shared by every oneof met anywhere in the message tree, nested ones included.
    unsigned turn_ = 0;
};

// libprotobuf's serialization of the filled message is the input both our side and libprotobuf's
// side decode.
template <typename Lib> std::string sample(const Shape& shape) {
    Lib m;
    Filler(shape).fill(m, 0);
    return m.SerializeAsString();
}

// The three messages, each filled once.
const std::string& playerSyncBytes() {
    // A function-local static: filled on the first call, from main's printf, and reused by every
    // case of this message.
    static const std::string bytes = sample<brisvane::PlayerSyncScNotify>(
        {.counts = {{"brisvane.AvatarSync.avatar_list", 80},
                    {"brisvane.PlayerSyncScNotify.relic_list", 300},
                    {"brisvane.PlayerSyncScNotify.equipment_list", 150},
                    {"brisvane.PlayerSyncScNotify.material_list", 200}}});
    return bytes;
}

const std::string& sceneBytes() {
    static const std::string bytes = sample<brisvane::SceneInfo>(
        {.counts = {{"brisvane.SceneInfo.entity_list", 400},
                    {"brisvane.SceneInfo.entity_group_list", 40},
                    {"brisvane.SceneEntityGroupInfo.entity_list", 10}}});
    return bytes;
}

const std::string& battleBytes() {
    static const std::string bytes = sample<brisvane::SceneBattleInfo>(
        {.counts = {{"brisvane.SceneBattleInfo.battle_avatar_list", 4},
                    {"brisvane.SceneBattleInfo.monster_wave_list", 3},
                    {"brisvane.SceneMonsterWave.monster_list", 5},
                    {"brisvane.SceneBattleInfo.buff_list", 10}}});
    return bytes;
}

// Views the string's bytes as unsigned bytes without copying.
std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <typename Ours> void oursDecode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // Decoding inside the loop times building the whole record on each iteration.
        auto m = proto::decode<Ours>(span(bytes));
        if (!m) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(m);
    }
    // Throughput counts input bytes: for example 1000 iterations over 50000 bytes report 50 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

template <typename Ours> void oursEncode(benchmark::State& state, const std::string& bytes) {
    // Decoded once, outside the loop, so only encoding is timed.
    auto m = proto::decode<Ours>(span(bytes));
    if (!m) {
        state.SkipWithError("decode failed");
        return;
    }
    proto::Buffer out;
    for (auto _ : state) {
        // Cleared each time so out holds one encoding, and out.size() after the loop is one
        // message's encoded size, which the throughput uses.
        out.clear();
        proto::encode(*m, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// A fresh message per parse, as our decoder builds a fresh record.
template <typename Lib> void libDecode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        Lib m;
        // Construction and destruction of the message are inside the timed loop.
        if (!m.ParseFromString(bytes)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// One message parsed into again and again, keeping its allocations.
template <typename Lib> void libDecodeReused(benchmark::State& state, const std::string& bytes) {
    Lib m;
    for (auto _ : state) {
        // The same message is parsed into on every iteration, so its allocations are kept between
        // parses.
        if (!m.ParseFromString(bytes)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

template <typename Lib> void libEncode(benchmark::State& state, const std::string& bytes) {
    Lib m;
    if (!m.ParseFromString(bytes)) {
        state.SkipWithError("parse failed");
        return;
    }
    std::string out;
    for (auto _ : state) {
        // Writes one encoding into out on each iteration; out.size() after the loop gives the
        // per-message size used for throughput.
        m.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// Defines and registers the five cases for one message: Name suffixes the case names, Type is
// looked up in both proto:: and brisvane::, and bytes names the function giving that message's
// cached bytes.
#define BRISVANE_CODEC_BENCH(Name, Type, bytes)                                                    \
    void BM_Ours_Decode_##Name(benchmark::State& s) {                                              \
        oursDecode<proto::Type>(s, bytes());                                                       \
    }                                                                                              \
    void BM_Lib_Decode_##Name(benchmark::State& s) {                                               \
        libDecode<brisvane::Type>(s, bytes());                                                     \
    }                                                                                              \
    void BM_Lib_DecodeReused_##Name(benchmark::State& s) {                                         \
        libDecodeReused<brisvane::Type>(s, bytes());                                               \
    }                                                                                              \
    void BM_Ours_Encode_##Name(benchmark::State& s) {                                              \
        oursEncode<proto::Type>(s, bytes());                                                       \
    }                                                                                              \
    void BM_Lib_Encode_##Name(benchmark::State& s) {                                               \
        libEncode<brisvane::Type>(s, bytes());                                                     \
    }                                                                                              \
    BENCHMARK(BM_Ours_Decode_##Name);                                                              \
    BENCHMARK(BM_Lib_Decode_##Name);                                                               \
    BENCHMARK(BM_Lib_DecodeReused_##Name);                                                         \
    BENCHMARK(BM_Ours_Encode_##Name);                                                              \
    BENCHMARK(BM_Lib_Encode_##Name);

BRISVANE_CODEC_BENCH(PlayerSync, PlayerSyncScNotify, playerSyncBytes)
BRISVANE_CODEC_BENCH(Scene, SceneInfo, sceneBytes)
BRISVANE_CODEC_BENCH(Battle, SceneBattleInfo, battleBytes)

} // namespace

int main(int argc, char** argv) {
    // Calling the three byte functions here fills and serializes all messages before timing
    // begins.
    std::printf("message sizes: PlayerSyncScNotify %zu bytes, SceneInfo %zu bytes, "
                "SceneBattleInfo %zu bytes\n",
                playerSyncBytes().size(), sceneBytes().size(), battleBytes().size());
    // Takes the benchmark library's own flags from the command line before the registered cases
    // run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
