#pragma once

// The one JSON reader behind every file and request body the servers parse
// as a tree. Include it only where the JSON library is already included: the
// library's header costs seconds of compile per file.

#include "common/error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brisvane::json_tree {

// The deepest nesting of objects and arrays a document may have. Real files
// nest a handful of levels; the limit only keeps a hostile file from making
// every later recursive walk of the tree (copying, writing back, freeing) run
// out of stack.
inline constexpr std::size_t kMaxDepth = 512;

// Builds the tree from parser events and refuses a key that the object being
// built already holds, and nesting deeper than kMaxDepth. Checking in the
// object itself costs one map lookup per key, where a side set of key copies
// per object would double the parse time. An order-keeping object's members
// are gathered in a list of their own while it is open and moved into the
// object when it closes: the object's own list holds constant keys, so a
// growing one would copy every member with all it holds, where the gathering
// list moves them. A short open object is searched for repeated keys, and
// one that grows long gets a set of its keys, so that a large object is not
// checked in quadratic time.
template <typename Json> class StrictTreeBuilder {
public:
    using string_t = typename Json::string_t;
    using object_t = typename Json::object_t;

    explicit StrictTreeBuilder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(typename Json::number_integer_t v) { return put(v); }
    bool number_unsigned(typename Json::number_unsigned_t v) { return put(v); }
    bool number_float(typename Json::number_float_t v, const string_t&) { return put(v); }
    bool string(string_t& v) { return put(std::move(v)); }
    bool binary(typename Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& k) {
        Frame& frame = stack_.back();
        if constexpr (kOrdered) {
            if (isRepeated(frame, k)) return refuseDuplicate();
            frame.members.emplace_back(std::move(k), Json());
            slot_ = &frame.members.back().second;
        } else {
            auto* object = frame.value->template get_ptr<object_t*>();
            auto [it, inserted] = object->try_emplace(std::move(k));
            if (!inserted) return refuseDuplicate();
            slot_ = &it->second;
        }
        return true;
    }
    bool end_object() {
        if constexpr (kOrdered) {
            Frame& frame = stack_.back();
            auto* object = frame.value->template get_ptr<object_t*>();
            // Sized once, so that no member is copied on the way in.
            object->reserve(frame.members.size());
            for (auto& member : frame.members)
                object->emplace_back(std::move(member.first), std::move(member.second));
        }
        return close();
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    template <typename Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        error_position_ = position;
        return false;
    }

    bool duplicate() const { return duplicate_; }
    bool tooDeep() const { return too_deep_; }
    // Whether the whole document had been read when the error came: what
    // failed was then text after it.
    bool complete() const { return complete_; }
    // The count of characters the reader had taken at the error, the end of
    // the input included: beyond the text's size, the input stopped first.
    std::size_t errorPosition() const { return error_position_; }

private:
    static constexpr bool kOrdered = !std::is_same_v<Json, nlohmann::json>;
    static constexpr std::size_t kKeySetFrom = 16;

    struct Frame {
        Json* value;
        // Ordered objects only: the members read so far, and for a long
        // object the set of their keys.
        std::vector<std::pair<string_t, Json>> members;
        std::unique_ptr<std::unordered_set<string_t>> keys;
    };

    bool isRepeated(Frame& frame, const string_t& k) {
        if (frame.members.size() < kKeySetFrom) {
            for (const auto& member : frame.members)
                if (member.first == k) return true;
            return false;
        }
        if (!frame.keys) {
            frame.keys = std::make_unique<std::unordered_set<string_t>>();
            for (const auto& member : frame.members)
                frame.keys->insert(member.first);
        }
        return !frame.keys->insert(k).second;
    }
    bool refuseDuplicate() {
        duplicate_ = true;
        return false;
    }
    bool open(Json&& empty) {
        if (stack_.size() >= kMaxDepth) {
            too_deep_ = true;
            return false;
        }
        Json* made = place(std::move(empty));
        stack_.push_back({made, {}, nullptr});
        return true;
    }
    bool close() {
        stack_.pop_back();
        complete_ = stack_.empty();
        return true;
    }
    // Stores a value where the parser is: the root, the end of the open
    // array, or the slot of the last key. The slot stays valid until the
    // value is placed: an open object's member list grows only at its next
    // key, and an array's only at its next value.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            complete_ = !root_.is_structured();
            return &root_;
        }
        Json* parent = stack_.back().value;
        if (parent->is_array()) {
            auto* array = parent->template get_ptr<typename Json::array_t*>();
            array->push_back(std::move(value));
            return &array->back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    template <typename T> bool put(T&& value) {
        place(Json(std::forward<T>(value)));
        return true;
    }

    Json& root_;
    std::vector<Frame> stack_;
    Json* slot_ = nullptr;
    bool duplicate_ = false;
    bool too_deep_ = false;
    bool complete_ = false;
    std::size_t error_position_ = 0;
};

// Parses one JSON document: a key that occurs twice in one object is
// DuplicateField; nesting deeper than kMaxDepth is TooDeep; empty input, or
// input that ends before the document does (also inside a string, literal or
// number), is UnexpectedEndOfInput; anything else that is not one JSON
// document (trailing text included) is SyntaxError.
template <typename Json> Result<Json> parseStrict(std::string_view text) {
    try {
        Json root;
        StrictTreeBuilder<Json> builder(root);
        bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
        if (ok) return root;
        if (builder.duplicate()) return fail(Error::DuplicateField);
        if (builder.tooDeep()) return fail(Error::TooDeep);
        // Anything after a whole document is trailing text.
        if (builder.complete()) return fail(Error::SyntaxError);
        // The reader went past the end: the text stops inside a value, be it
        // between tokens or inside a string, literal or number.
        if (builder.errorPosition() > text.size()) return fail(Error::UnexpectedEndOfInput);
        return fail(Error::SyntaxError);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const nlohmann::json::exception&) {
        return fail(Error::SyntaxError);
    }
}

} // namespace brisvane::json_tree
