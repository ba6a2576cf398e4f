# Shared by the build scripts (sourced, not run).

# The number of parallel jobs for builds and CTest: KESTRUNE_JOBS when set, else the processors.
kestrune_jobs() {
  local jobs="${KESTRUNE_JOBS:-}"
  if [ -z "$jobs" ]; then
    nproc
  elif [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$jobs"
  else
    echo "KESTRUNE_JOBS must be a whole number above 0, not '$jobs'" >&2
    return 2
  fi
}

# Configures build folder $1 with the arguments after it unless a configure finished there. A
# configure that stopped half way (no compiler, a full disk) leaves a CMakeCache.txt without the
# build files; that cache is thrown away, so the next configure starts afresh instead of every
# later build failing on the missing build.ninja or Makefile.
kestrune_configure() {
  local dir="$1"
  shift
  if [ -f "$dir/CMakeCache.txt" ] && { [ -f "$dir/build.ninja" ] || [ -f "$dir/Makefile" ]; }; then
    return 0
  fi
  if [ -e "$dir/CMakeCache.txt" ]; then
    echo "== $dir holds an unfinished configure; configuring it again"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" "$@"
}

# The CMake generator: Ninja when it is installed.
kestrune_generator=()
command -v ninja >/dev/null && kestrune_generator=(-G Ninja)
