// CHECK for fuzz targets: a property that must hold for every input. A
// failure traps at once, so that libFuzzer keeps the input and the stack
// points at the broken property. Header-only.
#ifndef HWINFO_FUZZ_CHECK_H_
#define HWINFO_FUZZ_CHECK_H_

#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)

#endif  // HWINFO_FUZZ_CHECK_H_
