// Text80: a length-prefixed text of at most 80 characters.
#ifndef DOCCONV_RUN_TEXT_H
#define DOCCONV_RUN_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum { TextCapacity = 80 };

struct Text80 {
  uint8_t Length;
  uint8_t Chars[TextCapacity];
};

// A fixed text from a literal, checked at compile time to fit.
template <size_t N>
constexpr Text80 MakeText(const char (&literal)[N]) {
  static_assert(N - 1 <= TextCapacity, "a Text80 holds at most 80 characters");
  Text80 text{};
  text.Length = static_cast<uint8_t>(N - 1);
  for (size_t i = 0; i + 1 < N; ++i) text.Chars[i] = static_cast<uint8_t>(literal[i]);
  return text;
}

// Assignment to a Text80 keeps at most the first 80 characters.
inline void AssignText(Text80& text, const uint8_t* chars, uint16_t length) {
  if (length > TextCapacity) length = TextCapacity;
  text.Length = static_cast<uint8_t>(length);
  for (uint16_t i = 0; i < length; ++i) text.Chars[i] = chars[i];
}

#endif
