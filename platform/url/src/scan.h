#pragma once
// Byte scans over many bytes at a time, for the loops that run over most of every input:
// SSE2 where the target has it (every x86-64), eight-byte words otherwise.
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace url::detail {

#if defined(__SSE2__)
// The offset of the first byte in [begin, end) that is below 0x21, 0x7F or above, or one
// of Extra; end when there is none. These are the bytes a percent-encode set (from the
// fragment set on) encodes, plus the bytes that end the state that scans.
// Loads the (fewer than 16) bytes in [p, end) padded with zero bytes.
inline __m128i load_tail(const char* p, const char* end) {
  alignas(16) char tail[16] = {};
  std::memcpy(tail, p, std::size_t(end - p));
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

template <char... Extra>
inline int special_mask(__m128i v) {
  // Signed compare: bytes of 0x80 and above are negative, so below 0x21 too.
  __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Extra)))), ...);
  return _mm_movemask_epi8(hit);
}
#endif

// The first byte in [begin, end) that is below 0x21, 0x7F or above, or one of Extra; end
// when there is none. These are the bytes a percent-encode set (from the fragment set on)
// encodes, plus the bytes that end the state that scans. Bytes from floor (at or before
// begin) on may be read.
template <char... Extra>
inline const char* find_special_from(const char* floor, const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const int mask = special_mask<Extra...>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
  }
  if (p == end) return end;
  if (end - floor >= 16) {
    // The last sixteen readable bytes, with the hits before p shifted out.
    const char* const last = end - 16;
    const unsigned mask =
        unsigned(special_mask<Extra...>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)))) >>
        (p - last);
    return mask != 0 ? p + __builtin_ctz(mask) : end;
  }
  // The zero padding matches too, so a hit past the input means none.
  const int mask = special_mask<Extra...>(load_tail(p, end));
  const char* hit = p + __builtin_ctz(unsigned(mask) | 0x10000u);
  return hit < end ? hit : end;
#else
  (void)floor;
  for (; p < end; ++p) {
    const auto c = (unsigned char)*p;
    if (c < 0x21 || c >= 0x7F || ((c == (unsigned char)Extra) || ...)) return p;
  }
  return end;
#endif
}

template <char... Extra>
inline const char* find_special(const char* begin, const char* end) {
  return find_special_from<Extra...>(begin, begin, end);
}

// Whether s holds a byte >= 0x80, and whether it holds an ASCII tab or newline.
inline void scan_non_ascii_and_tabs(std::string_view s, bool& non_ascii, bool& tab_or_newline) {
  const char* p = s.data();
  const char* const end = p + s.size();
  int high = 0;
  int tabs = 0;
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high |= _mm_movemask_epi8(v);
    const __m128i t = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    tabs |= _mm_movemask_epi8(t);
  }
  if (p < end) {
    // The last sixteen bytes again when there are that many, else the rest padded with zero
    // bytes, which are neither high nor a tab.
    const __m128i v = s.size() >= 16
                          ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))
                          : load_tail(p, end);
    high |= _mm_movemask_epi8(v);
    const __m128i t = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    tabs |= _mm_movemask_epi8(t);
    p = end;
  }
#endif
  for (; p < end; ++p) {
    const auto c = (unsigned char)*p;
    high |= c >= 0x80;
    tabs |= c == '\t' || c == '\n' || c == '\r';
  }
  non_ascii = high != 0;
  tab_or_newline = tabs != 0;
}

// The offset of the first of '/', '?', '#' (and '\' when backslash is true) at or after
// start, or s.size().
inline std::size_t find_authority_end(std::string_view s, std::size_t start, bool backslash) {
  const char* p = s.data() + start;
  const char* const end = s.data() + s.size();
#if defined(__SSE2__)
  const __m128i backslash_byte = _mm_set1_epi8(backslash ? '\\' : '/');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')), _mm_cmpeq_epi8(v, backslash_byte)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return std::size_t(p - s.data()) + std::size_t(__builtin_ctz(unsigned(mask)));
  }
  if (p < end) {
    // The last sixteen bytes of s with the hits before p shifted out when s has that many;
    // else the rest padded with zero bytes, which match none of the four.
    const bool overlap = s.size() >= 16;
    const char* const from = overlap ? end - 16 : p;
    const __m128i v = overlap ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from))
                              : load_tail(p, end);
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')), _mm_cmpeq_epi8(v, backslash_byte)));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit)) >> (p - from);
    if (mask != 0) return std::size_t(p - s.data()) + std::size_t(__builtin_ctz(mask));
    return s.size();
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '/' || c == '?' || c == '#' || (backslash && c == '\\')) break;
  }
  return std::size_t(p - s.data());
}

} // namespace url::detail
