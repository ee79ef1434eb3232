#!/usr/bin/python3
"""Independent reference for the message schema, built on python3-protobuf.

The python modules are generated from protocol/*.proto into the build tree
(protoc --python_out) and their folder is given with --modules.

  oracle.py --modules DIR examples FILE
      Decodes the bytes of every worked example in FILE (a JSON list of
      {name, type, json, hex}) and compares the result with the example's
      content. Checks the schema itself: field numbers, kinds and names.
  oracle.py --modules DIR rules
      Checks rules that hold for the whole schema: one package, every
      repeated enumeration sent unpacked (one tag per element) and every other
      repeated number packed.
  oracle.py --modules DIR decode TYPE BYTES_FILE EXPECTED_JSON_FILE
      Decodes BYTES_FILE as TYPE and compares every field with the JSON file,
      then compares the wire form with python's own encoding of that content,
      field by field (packed or not, varint widths, nested messages); only the
      order of different fields may differ, as python writes by number.
  oracle.py --modules DIR encode TYPE JSON_FILE OUT_FILE
      Builds TYPE from the JSON file and writes its encoding to OUT_FILE.
  oracle.py --modules DIR registry OUT_CPP
      Writes the C++ table of every message of the schema (name and a
      decode-then-encode function) for the round-trip test.
  oracle.py --modules DIR fill-all FOLDER
      Writes FOLDER/<message>.bin for every message: an instance with every
      field set (every kind, sub-messages a few levels deep, one oneof variant).
  oracle.py --modules DIR fill-random SEED COUNT FOLDER TYPE...
      Writes FOLDER/<TYPE>.<n>.bin for n below COUNT: instances of each TYPE
      with random fields of the right kinds (some left out, lists of a few
      elements, sub-messages a few levels deep). The same SEED gives the same
      files; each type draws from its own stream, so adding a type changes
      no other type's instances.
  oracle.py --modules DIR compare-all FOLDER
      For every FOLDER/<message>.bin, reads FOLDER/<message>.ours (the same
      content after our decoder and encoder) and requires the same content
      and the same wire form.

Exit status 0 when everything matches, 1 on a mismatch (explained on stderr).
"""

import argparse
import glob
import importlib
import json
import os
import sys

PACKAGE = "brisvane"


MODULES = None


def load_modules(folder):
    global MODULES
    MODULES = folder
    sys.path.insert(0, folder)
    names = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(folder, "*_pb2.py")))
    if not names:
        raise SystemExit(f"no generated modules in {folder}")
    for name in names:
        importlib.import_module(name)


def message_class(type_name):
    from google.protobuf import symbol_database

    return symbol_database.Default().GetSymbol(f"{PACKAGE}.{type_name}")


def as_dict(message):
    from google.protobuf import json_format

    return json_format.MessageToDict(message, preserving_proto_field_name=True)


def from_json(cls, content):
    from google.protobuf import json_format

    return json_format.ParseDict(content, cls())


def has_unknown_fields(message):
    """True when decoding left fields that the schema does not know."""
    stripped = type(message)()
    stripped.CopyFrom(message)
    stripped.DiscardUnknownFields()
    return stripped.SerializeToString() != message.SerializeToString()


def compare(cls, got, expected_content, allow_unknown=False):
    """Returns a list of problems; empty when `got` holds exactly the content."""
    expected = from_json(cls, expected_content)
    problems = []
    if has_unknown_fields(got) and not allow_unknown:
        problems.append("decoding left fields unknown to the schema")
    if allow_unknown:
        got.DiscardUnknownFields()
    if got != expected:
        problems.append(f"decoded {json.dumps(as_dict(got), sort_keys=True)}")
        problems.append(f"expected {json.dumps(as_dict(expected), sort_keys=True)}")
    return problems


def run_examples(path):
    with open(path, encoding="utf-8") as f:
        examples = json.load(f)
    failures = 0
    for ex in examples:
        if ex.get("python", True) is False:
            continue
        cls = message_class(ex["type"])
        data = bytes.fromhex(ex["hex"])
        try:
            got = cls.FromString(data)
        except Exception as e:  # the parser's own error type differs by backend
            problems = [f"decoding failed: {e}"]
        else:
            problems = compare(cls, got, ex["json"], ex.get("skips_unknown", False))
        if problems:
            failures += 1
            print(f"FAIL {ex['name']} ({ex['type']}):", file=sys.stderr)
            for p in problems:
                print(f"  {p}", file=sys.stderr)
    print(f"{len(examples) - failures} of {len(examples)} examples match", file=sys.stderr)
    return 1 if failures else 0


def all_files():
    from google.protobuf import descriptor_pool

    pool = descriptor_pool.Default()
    names = sorted(os.path.basename(p)[:-len("_pb2.py")] + ".proto" for p in glob.glob(os.path.join(MODULES, "*_pb2.py")))
    return [pool.FindFileByName(n) for n in names]


def walk_messages(container):
    for message in container.message_types_by_name.values():
        yield message
        yield from walk_nested(message)


def walk_nested(message):
    for nested in message.nested_types:
        yield nested
        yield from walk_nested(nested)


def run_rules():
    from google.protobuf import descriptor

    problems = []
    for f in all_files():
        if f.package != PACKAGE:
            problems.append(f"{f.name}: package {f.package!r}")
        for message in walk_messages(f):
            for field in message.fields:
                repeated_enum = (field.label == descriptor.FieldDescriptor.LABEL_REPEATED
                                 and field.type == descriptor.FieldDescriptor.TYPE_ENUM)
                options = field.GetOptions()
                unpacked = options.HasField("packed") and not options.packed
                if repeated_enum and not unpacked:
                    problems.append(f"{message.full_name}.{field.name}: repeated enumeration must be unpacked")
                if not repeated_enum and options.HasField("packed"):
                    problems.append(f"{message.full_name}.{field.name}: only enumerations are sent unpacked")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


def read_varint(data, pos):
    value, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, pos


def split_fields(data):
    """The top-level fields of an encoding as (number, wire type, raw value)."""
    fields, pos = [], 0
    while pos < len(data):
        tag, pos = read_varint(data, pos)
        number, wire = tag >> 3, tag & 7
        if wire == 0:
            start = pos
            _, pos = read_varint(data, pos)
            raw = data[start:pos]
        elif wire == 1:
            raw, pos = data[pos:pos + 8], pos + 8
        elif wire == 2:
            length, pos = read_varint(data, pos)
            raw, pos = data[pos:pos + length], pos + length
        elif wire == 5:
            raw, pos = data[pos:pos + 4], pos + 4
        else:
            raise ValueError(f"wire type {wire}")
        fields.append((number, wire, raw))
    return fields


def wire_form(data, descriptor):
    """Field number -> list of (wire type, value) in arrival order (map entries
    sorted); nested messages in the same form. Inside a map entry a default key or value is
    dropped, since python writes both and the schema leaves defaults out."""
    from google.protobuf.descriptor import FieldDescriptor

    is_entry = descriptor.GetOptions().map_entry
    form = {}
    for number, wire, raw in split_fields(data):
        field = descriptor.fields_by_number.get(number)
        value = bytes(raw)
        if field is not None and wire == 2 and field.type == FieldDescriptor.TYPE_MESSAGE:
            value = wire_form(value, field.message_type)
        if is_entry and raw in (b"", b"\x00", b"\x00" * 4, b"\x00" * 8):
            continue
        form.setdefault(number, []).append((wire, value))
    for number, values in form.items():
        field = descriptor.fields_by_number.get(number)
        if field is not None and field.message_type is not None and field.message_type.GetOptions().map_entry:
            values.sort(key=repr)  # python holds maps unordered
    return dict(sorted(form.items()))


def run_decode(type_name, bytes_path, json_path):
    cls = message_class(type_name)
    with open(bytes_path, "rb") as f:
        data = f.read()
    got = cls.FromString(data)
    with open(json_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = compare(cls, got, expected)
    if not problems:
        ours = wire_form(data, cls.DESCRIPTOR)
        reference = wire_form(from_json(cls, expected).SerializeToString(), cls.DESCRIPTOR)
        if ours != reference:
            problems.append(f"wire form differs:\n  ours      {ours}\n  reference {reference}")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


def run_encode(type_name, json_path, out_path):
    cls = message_class(type_name)
    with open(json_path, encoding="utf-8") as f:
        message = from_json(cls, json.load(f))
    with open(out_path, "wb") as f:
        f.write(message.SerializeToString())
    return 0


def all_messages():
    """Every message type of the schema; map entries are not types of their own."""
    found = (m for f in all_files() for m in walk_messages(f) if not m.GetOptions().map_entry)
    return sorted(found, key=lambda m: m.full_name)


def sample(field, i):
    """A value of the field's kind that is not its default; `i` varies it."""
    from google.protobuf.descriptor import FieldDescriptor as F

    t = field.type
    if t == F.TYPE_ENUM:
        named = [v.number for v in field.enum_type.values if v.number != 0]
        return named[i % len(named)] if named else 0
    values = {
        F.TYPE_INT32: -7 - i, F.TYPE_SINT32: -123456 - i, F.TYPE_SFIXED32: -9 - i,
        F.TYPE_INT64: -5000000000 - i, F.TYPE_SINT64: -5000000000 - i, F.TYPE_SFIXED64: -9 - i,
        F.TYPE_UINT32: 4000000000 + i, F.TYPE_FIXED32: 4000000000 + i,
        F.TYPE_UINT64: 2**63 + 5 + i, F.TYPE_FIXED64: 2**63 + 5 + i,
        F.TYPE_BOOL: True, F.TYPE_FLOAT: 1.5 + i, F.TYPE_DOUBLE: -2.25 - i,
        F.TYPE_STRING: f"s{i}\u00e9", F.TYPE_BYTES: bytes([0, 255, i]),
    }
    return values[t]


def fill(message, depth=0, salt=0):
    """Sets every field; sub-messages are filled three levels deep and left
    present but empty below; each oneof gets one variant, chosen by `salt`."""
    from google.protobuf.descriptor import FieldDescriptor as F

    deep = depth < 3
    for field in message.DESCRIPTOR.fields:
        oneof = field.containing_oneof
        if oneof is not None and field is not oneof.fields[salt % len(oneof.fields)]:
            continue
        entry = field.message_type if field.type == F.TYPE_MESSAGE else None
        if entry is not None and entry.GetOptions().map_entry:
            target = getattr(message, field.name)
            key_field, value_field = entry.fields_by_name["key"], entry.fields_by_name["value"]
            for i in range(2):
                key = sample(key_field, i) if key_field.type != F.TYPE_BOOL else i == 0
                if value_field.type == F.TYPE_MESSAGE:
                    if deep:
                        fill(target[key], depth + 1, i)
                    else:
                        target[key].SetInParent()
                else:
                    target[key] = sample(value_field, i)
        elif field.label == F.LABEL_REPEATED:
            target = getattr(message, field.name)
            count = 2 if depth < 2 else 1
            for i in range(count):
                if entry is not None:
                    element = target.add()
                    if deep:
                        fill(element, depth + 1, i)
                else:
                    target.append(sample(field, i))
        elif entry is not None:
            sub = getattr(message, field.name)
            sub.SetInParent()
            if deep:
                fill(sub, depth + 1, salt + 1)
        else:
            setattr(message, field.name, sample(field, salt))


# Numbers that mean something to the server (avatar, item and path ids, the
# limits of the types) are drawn as often as arbitrary ones.
INTERESTING_U32 = [0, 1, 2, 3, 4, 5, 100, 211, 1001, 1224, 1304, 1310, 1408, 8001, 8002, 8004,
                   8008, 2**31 - 1, 2**31, 2**32 - 1]


def random_value(field, rng):
    """A random value of the field's kind. Enumerations stay within 0 to
    2**31 - 1: a negative one is a ten-byte varint, which the decoder refuses."""
    from google.protobuf.descriptor import FieldDescriptor as F

    t = field.type
    if t == F.TYPE_ENUM:
        named = [v.number for v in field.enum_type.values if v.number >= 0]
        return rng.choice(named) if named and rng.random() < 0.8 else rng.randrange(0, 2**31)
    if t in (F.TYPE_UINT32, F.TYPE_FIXED32):
        return rng.choice(INTERESTING_U32) if rng.random() < 0.5 else rng.randrange(0, 2**32)
    if t in (F.TYPE_INT32, F.TYPE_SINT32, F.TYPE_SFIXED32):
        return rng.randrange(-2**31, 2**31)
    if t in (F.TYPE_UINT64, F.TYPE_FIXED64):
        return rng.randrange(0, 2**64)
    if t in (F.TYPE_INT64, F.TYPE_SINT64, F.TYPE_SFIXED64):
        return rng.randrange(-2**63, 2**63)
    if t == F.TYPE_BOOL:
        return rng.random() < 0.5
    if t in (F.TYPE_FLOAT, F.TYPE_DOUBLE):
        return rng.uniform(-1e6, 1e6)
    if t == F.TYPE_STRING:
        return "".join(rng.choice("abcXYZ019 /\u00e9\u4e2d") for _ in range(rng.randrange(0, 9)))
    if t == F.TYPE_BYTES:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 9)))
    raise ValueError(f"field {field.full_name} of type {t}")


def fill_random(message, rng, depth=0):
    """Sets about half of the fields at random; lists get up to three
    elements, maps up to two entries, sub-messages stop three levels down."""
    from google.protobuf.descriptor import FieldDescriptor as F

    chosen_oneofs = {o.name: rng.choice(o.fields) for o in message.DESCRIPTOR.oneofs}
    for field in message.DESCRIPTOR.fields:
        oneof = field.containing_oneof
        if oneof is not None and field is not chosen_oneofs[oneof.name]:
            continue
        if rng.random() < 0.5:
            continue
        entry = field.message_type if field.type == F.TYPE_MESSAGE else None
        if entry is not None and depth >= 3:
            continue
        if entry is not None and entry.GetOptions().map_entry:
            target = getattr(message, field.name)
            key_field, value_field = entry.fields_by_name["key"], entry.fields_by_name["value"]
            for _ in range(rng.randrange(0, 3)):
                key = random_value(key_field, rng)
                if value_field.type == F.TYPE_MESSAGE:
                    fill_random(target[key], rng, depth + 1)
                else:
                    target[key] = random_value(value_field, rng)
        elif field.label == F.LABEL_REPEATED:
            target = getattr(message, field.name)
            for _ in range(rng.randrange(0, 4)):
                if entry is not None:
                    fill_random(target.add(), rng, depth + 1)
                else:
                    target.append(random_value(field, rng))
        elif entry is not None:
            sub = getattr(message, field.name)
            sub.SetInParent()
            fill_random(sub, rng, depth + 1)
        else:
            setattr(message, field.name, random_value(field, rng))


def run_fill_random(seed, count, folder, type_names):
    import random

    os.makedirs(folder, exist_ok=True)
    for type_name in type_names:
        cls = message_class(type_name)
        rng = random.Random(f"{seed}:{type_name}")
        for n in range(count):
            message = cls()
            fill_random(message, rng)
            with open(os.path.join(folder, f"{type_name}.{n}.bin"), "wb") as f:
                f.write(message.SerializeToString())
    return 0


def run_registry(out_path):
    lines = [
        "// Generated by tests/protocol/oracle.py from the schema: every message with",
        "// its decode-then-encode function.",
        '#include "tests/protocol/messages_registry.hpp"',
        "",
        "namespace brisvane::proto::testing {",
        "",
        "const std::vector<RegistryEntry>& allMessages() {",
        "    static const std::vector<RegistryEntry> all = {",
    ]
    for m in all_messages():
        lines.append(f'        {{"{m.name}", &reencode<{m.name}>}},')
    lines += ["    };", "    return all;", "}", "", "}  // namespace brisvane::proto::testing", ""]
    text = "\n".join(lines)
    if not os.path.exists(out_path) or open(out_path, encoding="utf-8").read() != text:
        with open(out_path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


def run_fill_all(folder):
    os.makedirs(folder, exist_ok=True)
    for m in all_messages():
        message = message_class(m.name)()
        fill(message)
        with open(os.path.join(folder, m.name + ".bin"), "wb") as f:
            f.write(message.SerializeToString())
    return 0


def run_compare_all(folder):
    problems = []
    for m in all_messages():
        cls = message_class(m.name)
        base = os.path.join(folder, m.name)
        with open(base + ".bin", "rb") as f:
            reference = f.read()
        try:
            with open(base + ".ours", "rb") as f:
                ours = f.read()
        except OSError:
            problems.append(f"{m.name}: no encoding of ours")
            continue
        try:
            same = cls.FromString(ours) == cls.FromString(reference)
        except Exception as e:  # the parser's own error type differs by backend
            problems.append(f"{m.name}: python cannot read our encoding: {e}")
            continue
        if not same:
            problems.append(f"{m.name}: our encoding holds different content")
        elif wire_form(ours, cls.DESCRIPTOR) != wire_form(reference, cls.DESCRIPTOR):
            problems.append(f"{m.name}: wire form differs")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modules", required=True)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("examples")
    p.add_argument("file")
    sub.add_parser("rules")
    p = sub.add_parser("decode")
    p.add_argument("type")
    p.add_argument("bytes_file")
    p.add_argument("json_file")
    p = sub.add_parser("encode")
    p.add_argument("type")
    p.add_argument("json_file")
    p.add_argument("out_file")
    p = sub.add_parser("registry")
    p.add_argument("out_file")
    p = sub.add_parser("fill-random")
    p.add_argument("seed")
    p.add_argument("count", type=int)
    p.add_argument("folder")
    p.add_argument("types", nargs="+")
    for name in ("fill-all", "compare-all"):
        p = sub.add_parser(name)
        p.add_argument("folder")
    args = parser.parse_args()
    load_modules(args.modules)
    if args.command == "examples":
        return run_examples(args.file)
    if args.command == "rules":
        return run_rules()
    if args.command == "registry":
        return run_registry(args.out_file)
    if args.command == "fill-all":
        return run_fill_all(args.folder)
    if args.command == "fill-random":
        return run_fill_random(args.seed, args.count, args.folder, args.types)
    if args.command == "compare-all":
        return run_compare_all(args.folder)
    if args.command == "decode":
        return run_decode(args.type, args.bytes_file, args.json_file)
    return run_encode(args.type, args.json_file, args.out_file)


if __name__ == "__main__":
    sys.exit(main())
