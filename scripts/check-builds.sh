#!/usr/bin/env bash
# The three extra builds of the test command, each building only what it checks:
#  - sanitize: the unit tests, fuzz replays and the program's end-to-end tests with
#    AddressSanitizer, UndefinedBehaviorSanitizer and the standard library's assertions
#    (-D_GLIBCXX_ASSERTIONS), run again;
#  - clang: the program, the unit tests and the fuzz targets with clang, warnings as errors, every
#    room instrumented for libFuzzer and the sanitizers; the unit tests run, each fuzz target
#    replays its corpus and fuzzes for a short while (KESTRUNE_FUZZ_SECONDS, fuzz/CMakeLists.txt).
#  - windows: kestrune.exe and the unit tests cross-built with mingw-w64, the unit tests run under
#    Wine, the 32-bit platform room compiled (its request-block layout checks), and the exe end to
#    end under Wine against the Linux program's copy (tests/wine/, a Linux test in build/).
# Each goes into its own folder (build-sanitize/, build-clang/, build-windows/, build-windows-i686/)
# beside build/.
# Arguments name the parts to run (sanitize, clang, windows); without any, all three run.
# KESTRUNE_JOBS sets the number of parallel jobs (the machine's processors unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
jobs="$(kestrune_jobs)"
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(sanitize clang windows)
for part in "${parts[@]}"; do
  case "$part" in
    sanitize | clang | windows) ;;
    *) echo "check-builds.sh: unknown part '$part' (sanitize, clang, windows)" >&2; exit 2 ;;
  esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
# The unit tests carry their room's name as CTest label; the e2e and SG_IO tests are not built here.
rooms='platform|ui|emu|drive|disc|identity|rip|scans|diagnostics|app'
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

if wanted sanitize; then
echo "== Unit tests and fuzz replays under AddressSanitizer, UndefinedBehaviorSanitizer, assertions"
sanitize="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS"
# GCC's object-size warnings follow paths the instrumentation adds and report sizes no code can
# reach (a vector shrunk by resize is taken to grow by 2^64 - n bytes); the main build keeps them.
sanitize+=" -Wno-stringop-overflow -Wno-array-bounds"
# At -O1 GCC 12 also takes members of std::regex's own states for uninitialised (the end-to-end
# tests match output with it).
sanitize+=" -Wno-maybe-uninitialized"
kestrune_configure build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
# The program itself too: its end-to-end tests drive it through a terminal and through pipes
# (menu, copies, scans, every way out), so what only happens at exit is checked as well.
cmake --build build-sanitize --parallel "$jobs" --target kestrune_unit_tests kestrune_fuzz_targets kestrune \
  kestrune_e2e_tests
# Some end-to-end tests start the program with a preloaded library of theirs that fails chosen
# writes (tests/faults/): the sanitizers' run time then does not come first, which is fine here.
ASAN_OPTIONS=detect_leaks=1:handle_segv=0:strict_string_checks=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 900 -L "^(${rooms}|fuzz|e2e)\$"
bash scripts/skip-reasons.sh build-sanitize

fi

if wanted clang; then
echo "== The program, the unit tests and the fuzz targets built with clang, every room instrumented for libFuzzer"
# One clang build serves both checks: the rooms carry libFuzzer's coverage and the sanitizers, the
# unit tests run on them, and each fuzz target replays its corpus and then fuzzes for a while.
CC=clang CXX=clang++ kestrune_configure build-clang "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DKESTRUNE_BUILD_BENCH=OFF -DKESTRUNE_LIBFUZZER=ON
cmake --build build-clang --parallel "$jobs" --target kestrune kestrune_unit_tests kestrune_fuzz_targets
ASAN_OPTIONS=detect_leaks=1:handle_segv=0:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-clang --output-on-failure --parallel "$jobs" --timeout 900 -L "^(${rooms}|fuzz|fuzz-run)\$"

fi

if wanted windows; then
echo "== The Windows program cross-built with mingw-w64, its unit tests and an end-to-end run under Wine"
# Wine's own folder lies in the build folder; its first start (the creation) is part of this step.
export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all
windows_start=$(date +%s)
# A folder configured without tests (as by hand for the exe alone) is configured again with them.
if [ ! -f build-windows/CMakeCache.txt ] || grep -q '^KESTRUNE_BUILD_TESTS:[A-Z]*=OFF' build-windows/CMakeCache.txt; then
  cmake -S . -B build-windows "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_BENCH=OFF \
    -DKESTRUNE_BUILD_TESTS=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
fi
cmake --build build-windows --parallel "$jobs" --target kestrune kestrune_unit_tests
# The exe carries its manifest: no elevation, long paths, UTF-8 as its code page.
for setting in 'level="asInvoker"' '<longPathAware' '>UTF-8</activeCodePage>'; do
  grep -aq "$setting" build-windows/kestrune.exe ||
    { echo "kestrune.exe has no manifest setting $setting" >&2; exit 1; }
done
if [ ! -f build-windows-i686/CMakeCache.txt ]; then
  cmake -S . -B build-windows-i686 "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_BENCH=OFF \
    -DKESTRUNE_BUILD_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
fi
cmake --build build-windows-i686 --parallel "$jobs" --target kestrune_platform
wine build-windows/kestrune.exe --help </dev/null | grep -q "^Usage: kestrune" ||
  { echo "kestrune.exe --help did not print its usage under Wine" >&2; exit 1; }
ctest --test-dir build-windows --output-on-failure --parallel "$jobs" --timeout 900 -L "^(${rooms})\$"
# The end-to-end run compares with the Linux program of build/ (built by the test command first).
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --parallel "$jobs" --target kestrune kestrune_wine_smoke
KESTRUNE_WINDOWS_EXE="$PWD/build-windows/kestrune.exe" build/tests/wine/kestrune_wine_smoke
echo "(the Windows build and its runs took $(( $(date +%s) - windows_start )) s)"
fi
