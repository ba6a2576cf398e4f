#!/usr/bin/env bash
# The two extra builds of the test command, each building only what it checks:
#  - sanitize: the unit tests and fuzz replays with AddressSanitizer, UndefinedBehaviorSanitizer and
#    the standard library's assertions (-D_GLIBCXX_ASSERTIONS), run again;
#  - clang: the program and the unit tests with clang, warnings as errors, unit tests run.
# Each goes into its own folder (build-sanitize/, build-clang/) beside build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
# The unit tests carry their room's name as CTest label; the e2e and SG_IO tests are not built here.
rooms='platform|ui|emu|drive|disc|identity|rip|scans|diagnostics|app'
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== Unit tests and fuzz replays under AddressSanitizer, UndefinedBehaviorSanitizer, assertions"
sanitize="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS"
# GCC's object-size warnings follow paths the instrumentation adds and report sizes no code can
# reach (a vector shrunk by resize is taken to grow by 2^64 - n bytes); the main build keeps them.
sanitize+=" -Wno-stringop-overflow -Wno-array-bounds"
if [ ! -f build-sanitize/CMakeCache.txt ]; then
  cmake -S . -B build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
fi
cmake --build build-sanitize --parallel "$jobs" --target kestrune_unit_tests kestrune_fuzz_targets
ASAN_OPTIONS=detect_leaks=1:handle_segv=0:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 900 -L "^(${rooms}|fuzz)\$"

echo "== The program and the unit tests built with clang"
if [ ! -f build-clang/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-clang "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_BENCH=OFF
fi
cmake --build build-clang --parallel "$jobs" --target kestrune kestrune_unit_tests
ctest --test-dir build-clang --output-on-failure --parallel "$jobs" --timeout 900 -L "^(${rooms})\$"
