// The bits of one trivially copyable type as another, for the float tricks of the fast maths.
// std::bit_cast where the library has it; the compiler builtin behind it where it does not
// (the WebAssembly toolchain's library predates it).
#pragma once

#include <version>
#ifdef __cpp_lib_bit_cast
#include <bit>
#endif

template <class To, class From>
constexpr To bits_as(const From& from) noexcept {
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<To>(from);
#else
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
#endif
}
