// A whole zlib stream inflated at once into a buffer of known size: libdeflate where the build
// has it (several times faster than zlib for the same bytes), zlib otherwise. Streams read in
// pieces keep zlib's streaming interface.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Inflated { ok, too_small, bad };

// Inflates the stream at the front of in (bytes after its end are ignored) into out; produced
// says how many bytes it gave. too_small: the stream holds more than capacity bytes.
Inflated inflate_whole(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t capacity,
                       std::size_t* produced);
