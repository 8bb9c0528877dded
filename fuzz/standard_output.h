// The probes print console lines on standard output; a fuzzer points it at
// /dev/null before its first input, so that libFuzzer's own report (on
// standard error) stays readable and no disk fills.
#ifndef HWINFO_FUZZ_STANDARD_OUTPUT_H_
#define HWINFO_FUZZ_STANDARD_OUTPUT_H_

namespace fuzz {

void DiscardStandardOutput();

}  // namespace fuzz

#endif  // HWINFO_FUZZ_STANDARD_OUTPUT_H_
