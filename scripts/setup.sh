#!/usr/bin/env bash
# Installs the Debian packages Kestrune needs to build and test, when they are missing.
set -euo pipefail

# What building the program and its tests needs; with --for-tests also what the test command's
# extra builds need (clang, the Windows build under Wine). libexpat1-dev: the XML parser of the
# CUETools database's answers (and of the scans' pictures in their tests).
packages=(build-essential cmake ninja-build pkg-config libcurl4-openssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libdiscid-dev nlohmann-json3-dev libflac-dev
          zlib1g-dev libexpat1-dev)
if [ "${1:-}" = "--for-tests" ]; then
  # libclang-rt-dev: the sanitizers' and libFuzzer's run time of the clang build
  packages+=(clang libclang-rt-dev
             # flac and metaflac check the FLAC files of a copy
             flac
             # whipper for its accuraterip-checksum, the other tool the copy's AccurateRip sums are checked against
             whipper
             # the rippers that read the test discs through kestrune-vdrive as oracles (tests/peers)
             cdparanoia cdrdao libcdio-utils icedax
             # whipper closes the tray with eject -t before it reads (tests/peers)
             eject
             # the Windows build and its tests: mingw-w64 (posix threads), GoogleTest's sources, Wine
             g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64
             # zlib for the Windows build (its crc32)
             libz-mingw-w64-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Please install as root: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another install (unattended upgrades, a second terminal) holds the package manager's lock: wait
# for it, up to ten minutes, instead of failing.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
echo "(If another package installation is running, this waits for it to finish.)"
$sudo apt-get "${wait_for_lock[@]}" update -qq
$sudo apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
