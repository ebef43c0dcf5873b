// The one body of the x86-64 span kernels, over the lanes of a vector of
// 16 or 32 bytes. kernels.cc includes it twice, each time in a namespace
// of its own within the target region of one instruction set, so that
// every routine here is compiled for that set; the few steps that differ
// by width choose their instructions by it. It has no guard, and includes
// nothing: what it uses (translate/kernel.h, lanes.h, the code rows) comes
// before it in kernels.cc.

// Lanes of a vector of Width bytes, as GCC and Clang let bytes be
// compared and combined, lane by lane, by the ordinary operators. Of char,
// the one element type whose comparisons give its own vector type with
// both compilers (char is signed on x86-64).
template <int Width>
struct VectorOf {
  typedef char Type __attribute__((vector_size(Width)));
};

template <class V>
V Load(const void* at) {
  V v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

// Every pair of lanes holding the two bytes of pair, the low one first.
template <class V>
V Pairs(uint16_t pair) {
  typedef uint16_t PairLanes __attribute__((vector_size(sizeof(V))));
  return V(PairLanes{} + pair);
}

// In each lane, its bit 4 as bit 7 (the bits of each pair of lanes moved up
// by three).
template <class V>
V Bit4Up(V v) {
  typedef uint16_t PairLanes __attribute__((vector_size(sizeof(V))));
  return V(PairLanes(v) << 3);
}

// Bit i for lane i, from its bit 7.
template <class V>
uint32_t Mask(V v) {
  if constexpr (sizeof(V) == 16) {
    return static_cast<uint32_t>(_mm_movemask_epi8(__m128i(v)));
  } else {
    return static_cast<uint32_t>(_mm256_movemask_epi8(__m256i(v)));
  }
}

// In each lane, the byte of row at the lane's low four bits (within each
// 16-lane half: each half of a row holds the same 16 bytes).
template <class V>
V Look(V row, V at) {
  if constexpr (sizeof(V) == 16) {
    return V(_mm_shuffle_epi8(__m128i(row), __m128i(at)));
  } else {
    return V(_mm256_shuffle_epi8(__m256i(row), __m256i(at)));
  }
}

// In each lane, the lane two before it; in the first two, the last two of
// before.
template <class V>
V TwoBack(V v, V before) {
  if constexpr (sizeof(V) == 16) {
    return V(_mm_alignr_epi8(__m128i(v), __m128i(before), 14));
  } else {
    const __m256i middle = _mm256_permute2x128_si256(__m256i(before), __m256i(v), 0x21);
    return V(_mm256_alignr_epi8(__m256i(v), middle, 14));
  }
}

// The lanes whose bits are set in keep, packed at out in order.
template <class V>
uint8_t* Pack(V v, uint32_t keep, uint8_t* out) {
  if constexpr (sizeof(V) == 16) {
    return lanes::Pack16(__m128i(v), keep, out);
  } else {
    return lanes::Pack32(__m256i(v), keep, out);
  }
}

// As kernel.h says of a kernel.
template <int Width>
bool LaneKernel(SpanCursor& c, const uint8_t* stop) {
  typedef typename VectorOf<Width>::Type V;
  const uint8_t* in = c.In;
  uint8_t* out = c.Out;
  const V codesLow = Load<V>(Codes.Low);
  const V codesHigh = Load<V>(Codes.High);
  // The last two lanes: whether the byte before the block and its first
  // byte are fill.
  V carried = Pairs<V>(FillPair(c.Before, *in));
  uint8_t end = StepGoesOn;
  while (in < stop) {
    const V v = Load<V>(in);
    const V next = Load<V>(in + 1);
    const V after = Load<V>(in + 2);
    const V low = v & 0x7F;
    const V nextLow = next & 0x7F;
    const V code = Bit4Up(low) < 0 ? Look(codesHigh, low) : Look(codesLow, low);
    const V lanes = low < 0x20 ? code : low;
    const V soft = v == Lane(SoftSpaceByte);
    const uint32_t keep = ~Mask(lanes | soft);
    const V nextFeed = nextLow == 0x0A;
    const V atReturn = low == 0x0D;
    const V lineEnd = atReturn & nextFeed;
    // The soft spaces that may stand between words, for SpanStep: neither
    // the byte before nor the one after is fill, or the one after is a soft
    // space (a run). Every other one is dropped in its lane. A soft space is
    // fill itself, so the fill after that is no soft space is their ^.
    const V nextFill = (nextLow == Blank) | nextFeed;
    const V nextSoft = next == Lane(SoftSpaceByte);
    const V beforeFill = TwoBack(nextFill, carried);
    const V maybe = soft & ~(beforeFill | (nextFill ^ nextSoft));
    const V hardOrDot = (v == 0x0D) | (after == PeriodByte);
    const V steps = (atReturn ^ lineEnd) | (low == 0) | (lineEnd & hardOrDot) | maybe;
    const uint32_t step = Mask(steps);
    if (step == 0) {
      out = Pack(lanes, keep, out);
      in += Width;
      carried = nextFill;
      continue;
    }
    const int p = __builtin_ctz(step);
    out = Pack(lanes, keep & ((1u << p) - 1), out);
    in += p;
    end = SpanStep(in, out, c, stop);
    if (end != StepGoesOn) break;
    carried = Pairs<V>(FillPair(in[-1], *in));
  }
  return EndKernel(c, in, out, end);
}
