// Small helpers shared by the unit tests: building byte strings, the target
// a run writes for them, and test names from case descriptions.
#ifndef DOCCONV_TESTS_TEST_SUPPORT_H
#define DOCCONV_TESTS_TEST_SUPPORT_H

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/memory_platform.h"

using Bytes = std::vector<uint8_t>;

// The status a failing service returns in the fault schedules.
constexpr uint8_t Failed = 0xFF;

inline Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes Repeat(uint8_t byte, size_t n) {
  return Bytes(n, byte);
}

// The target file that holds these bytes: whole records, zero-filled.
inline Bytes Padded(Bytes b) {
  b.resize((b.size() + 127) / 128 * 128, 0);
  return b;
}

// A whole run over source that ends normally, and the bytes it writes (the
// target is those bytes filled out with zeros to whole records).
struct ConversionCase {
  const char* what;
  Bytes source;
  Bytes emitted;
};

// Cases print as their description, which keeps test names short and
// the same from one build to the next.
inline void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.what;
}

inline void ExpectConversion(const ConversionCase& c) {
  const RunResult r = ConvertInMemory(c.source);
  EXPECT_EQ(r.console, Starting + Complete);
  EXPECT_EQ(r.target, Padded(c.emitted));
}

// Names parameterised cases after their `what` description.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    std::string name;
    for (const char* c = param.param.what; *c != 0; ++c) {
      name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
  }
};

#endif
