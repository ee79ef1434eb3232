// Force-included into the fuzz build only. clang 14 cannot instantiate the
// <expected> of GCC 12's standard library (it needs conditionally trivial
// destructors), so this supplies the part of std::expected the codec uses,
// built on std::variant, and keeps the library's own header out.
#pragma once

#define _GLIBCXX_EXPECTED 1

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E> class unexpected {
public:
    constexpr explicit unexpected(E e) : e_(std::move(e)) {}
    constexpr const E& error() const& noexcept { return e_; }

private:
    E e_;
};

template <class E> unexpected(E) -> unexpected<E>;

template <class T, class E> class expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr expected() : v_(in_place_index<0>) {}
    template <class U = T>
    requires(!is_same_v<remove_cvref_t<U>, expected> &&
             !is_same_v<remove_cvref_t<U>, unexpected<E>> &&
             is_constructible_v<T, U&&>) constexpr expected(U&& u)
        : v_(in_place_index<0>, std::forward<U>(u)) {}
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    constexpr T& value() & { return std::get<0>(v_); }
    constexpr const T& value() const& { return std::get<0>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }

private:
    variant<T, E> v_;
};

template <class E> class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr expected() = default;
    template <class G> constexpr expected(const unexpected<G>& u) : e_(u.error()) {}

    constexpr bool has_value() const noexcept { return !e_; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr const E& error() const& { return *e_; }

private:
    optional<E> e_;
};

} // namespace std
