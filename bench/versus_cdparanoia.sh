#!/usr/bin/env bash
# Kestrune against Debian's cdparanoia, side by side on one virtual disc and drive.
#
#   bash bench/versus_cdparanoia.sh [--runs N] [--keep]
#
# Both programs copy the 74-minute disc of bench/versus-cdparanoia-disc.json (twelve tracks of
# synthesised music, a drive with read offset 0, no faults, instant timing), then the same audio
# as a disc whose audio comes from a BIN image (Kestrune's burst copy of the first with its CUE
# sheet: the virtual drive only reads the file, so what is left is each program's own cost), and
# every Kestrune mode (and cdparanoia -Z and -B) copies an 80-minute disc for its peak memory:
#   - Kestrune drives its own virtual drive (--virtual-drive), answers piped in;
#   - cdparanoia reads a block device node of this script's making, whose SG_IO commands the
#     interposer (tools/vdrive) answers from the same virtual drive inside the cdparanoia process.
# So both figures include the virtual drive's own work (synthesising the audio, answering each
# command) for the commands each program sends.
#
# The pairs compared:
#   burst  - Kestrune "Burst" (no subchannel, no offset correction, no cache defeat) against
#            `cdparanoia -Z "1-" FILE`: one read of every sector with no verification at all,
#            the whole disc into one WAV file, as Kestrune puts it into one BIN.
#   secure - Kestrune "Secure - Standard" (2 to 16 passes, two matching reads of every sector)
#            against `cdparanoia -B "1-"`: full paranoia, cdparanoia's default, which accepts a
#            sector only once overlapping reads agree on it (so it too reads every sector at least
#            twice) and models and defeats the drive's cache by itself, as Kestrune's secure engine
#            empties the cache before each sweep; -B writes a file per track, as a secure copy of
#            an album is kept. -Y (cdda2wav-style overlap checks only) verifies less than Kestrune
#            does, and -z (never skip) only matters on a disc with damage, which this one has not.
#
# For each run it measures CPU time (user + system) and peak resident memory with GNU time, prints
# a table (mode, program, sectors, CPU seconds, microseconds per sector, ratio to cdparanoia, peak
# RSS) and checks that both copies hold the same audio: the PCM of cdparanoia's WAV files, in
# track order, against Kestrune's BIN, which holds the same 16-bit little-endian samples. They line
# up byte for byte because the drive's read offset is 0, neither program shifts the samples
# (Kestrune: "No correction"; cdparanoia: no -O), Kestrune's BIN starts at LBA 0 and includes the
# pre-gaps, and cdparanoia's track spans follow the TOC, where a pre-gap ends the previous track, so
# its files run from LBA 0 to the lead-out without a gap. With a drive of another offset both
# programs would have to be given it (Kestrune "Enter manually", cdparanoia -O).
#
# It prints each goal with Kestrune's figure and cdparanoia's, PASS or MISS: CPU at most 1.0x
# cdparanoia's in the same mode on both discs, peak memory at most 40 MB in every mode on the
# 80-minute disc. A MISS is reported, not an error: it exits non-zero only when a program fails
# or the audio differs. Kestrune never reaches the AccurateRip server: its lookups go to a
# closed loopback port. The script assumes no real drive of this machine holds an audio CD (then
# Kestrune would ask which drive to use).
#
# --runs N: run every program N times and keep the run of least CPU time (default 1).
# --keep:   keep the work folder (images, WAV files, logs) and print where it is.
# Environment: KESTRUNE_BENCH_BUILD (build folder, default build-release), KESTRUNE_BENCH_JOBS
# (parallel compile jobs, default 6), TMPDIR (where the ~1.6 GB of copies are written).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRUNE_BENCH_BUILD:-$root/build-release}"
jobs="${KESTRUNE_BENCH_JOBS:-6}"
disc="$root/bench/versus-cdparanoia-disc.json"
runs=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:-}"; shift; [ $# -gt 0 ] && shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "Unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) echo "--runs needs a number of at least 1" >&2; exit 2 ;; esac

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# --- what it needs --------------------------------------------------------------------------------
bash "$root/scripts/setup.sh"
missing=()
for p in cdparanoia time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "Please install as root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- the Release build: the program and the interposer only ---------------------------------------
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target kestrune kestrune_vdrive_preload
kestrune="$build/kestrune"
interposer="$build/libkestrune-vdrive.so"
[ -x "$kestrune" ] && [ -f "$interposer" ] || { echo "The build made no $kestrune or $interposer" >&2; exit 1; }

# --- the work folder and the device node ----------------------------------------------------------
work="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-versus-cdparanoia.XXXXXX")"
work="$(realpath "$work")"  # cdparanoia resolves links: the node's name must already be canonical
cleanup() {
  if [ "$keep" -eq 1 ]; then
    echo "Work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

sector_bytes=2352
sectors_on_disc=333000  # 74:00:00
needed_kb=$((2 * sectors_on_disc * sector_bytes * 11 / 10 / 1024))
free_kb="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
if [ "$free_kb" -lt "$needed_kb" ]; then
  echo "$work has $((free_kb / 1024)) MB free; the two copies of one mode need $((needed_kb / 1024)) MB (set TMPDIR)" >&2
  exit 1
fi

# A block device node (loop major, a minor no loop device uses) that stat reports as cdparanoia
# wants it; it is never opened for real: the interposer answers for its path. A loop device's
# major keeps cdparanoia from looking for a matching /dev/sgN, so it sends SG_IO to this node.
node="$work/cdrom"
$sudo mknod "$node" b 7 200

export KESTRUNE_ACCURATERIP_URL=http://127.0.0.1:1

# --- measuring ------------------------------------------------------------------------------------
# measure NAME DIR COMMAND...: runs COMMAND in DIR with standard input from $work/NAME.answers
# (or none), its output in $work/NAME.out; leaves "user system maxrss_kb" in $work/NAME.time.
measure() {
  local name="$1" dir="$2"
  shift 2
  local answers=/dev/null
  [ -f "$work/$name.answers" ] && answers="$work/$name.answers"
  local status=0
  (cd "$dir" && /usr/bin/time -f '%U %S %M' -o "$work/$name.time" "$@" <"$answers" >"$work/$name.out" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "$name failed with exit code $status; the end of its output:" >&2
    tail -n 30 "$work/$name.out" | sed 's/\x1b\[[0-9;]*m//g' >&2
    exit 1
  fi
}

# best NAME: runs "measure NAME ..." $runs times (the command in the remaining arguments, the
# output folder emptied before each run) and keeps the times of the run of least CPU.
best() {
  local name="$1" dir="$2"
  shift 2
  local best_cpu="" line
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    measure "$name" "$dir" "$@"
    line="$(tail -n 1 "$work/$name.time")"
    local cpu
    cpu="$(awk '{ printf "%.6f", $1 + $2 }' <<<"$line")"
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
      best_cpu="$cpu"
      echo "$line" >"$work/$name.best"
    fi
  done
}

# The bytes of a WAV file's "data" chunk as "OFFSET LENGTH" (the header is read chunk by chunk,
# not assumed to be 44 bytes).
le32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
wav_data() {
  local file="$1" size at id length
  size="$(stat -c %s "$file")"
  [ "$(head -c 4 "$file")" = "RIFF" ] && [ "$(dd if="$file" bs=1 skip=8 count=4 2>/dev/null)" = "WAVE" ] ||
    { echo "$file is not a WAV file" >&2; return 1; }
  at=12
  while [ $((at + 8)) -le "$size" ]; do
    id="$(dd if="$file" bs=1 skip="$at" count=4 2>/dev/null)"
    length="$(le32 "$file" $((at + 4)))"
    if [ "$id" = "data" ]; then
      echo "$((at + 8)) $length"
      return 0
    fi
    at=$((at + 8 + length + length % 2))
  done
  echo "$file has no data chunk" >&2
  return 1
}
wav_pcm() {  # the PCM bytes of each WAV file given, one after the other
  local file range
  for file in "$@"; do
    range="$(wav_data "$file")" || return 1
    tail -c +$((${range% *} + 1)) "$file" | head -c "${range#* }"
  done
}
pcm_bytes() {
  local file total=0 range
  for file in "$@"; do
    range="$(wav_data "$file")" || return 1
    total=$((total + ${range#* }))
  done
  echo "$total"
}

# compare MODE BIN WAV...: says whether the WAV files' audio is the BIN's, byte for byte.
differences=0
compare() {
  local mode="$1" bin="$2"
  shift 2
  local first
  if first="$(cmp <(wav_pcm "$@") "$bin" 2>&1)"; then
    echo "$mode: identical audio, $(stat -c %s "$bin") bytes ($(($(stat -c %s "$bin") / sector_bytes)) sectors): Kestrune's BIN = cdparanoia's PCM"
  else
    local byte
    byte="$(sed -n 's/.* differ: byte \([0-9]*\).*/\1/p' <<<"$first")"
    [ -n "$byte" ] && first="first difference at byte $byte, in sector $(((byte - 1) / sector_bytes)) from the start"
    echo "$mode: THE AUDIO DIFFERS: $first"
    differences=$((differences + 1))
  fi
}

# The answers to "Copy disc": max speed, audio only, pre-gaps included, abort on error, the rip
# mode, no offset correction, no cache defeat, the folder, no per-track files; then back to the
# menu and exit.
answers() {
  printf '1\n1\n2\n1\n1\n%s\n3\n2\n%s\n0\nx\n19\n' "$1" "$2"
}

# kestrune_bin NAME: the BIN a Kestrune run saved, from its "Using filename:" line, after checking
# it said "Complete!".
kestrune_bin() {
  local out="$work/$1.out" base
  if ! grep -aq "Complete!" "$out"; then
    echo "$1 did not complete; the end of its output:" >&2
    sed 's/\x1b\[[0-9;]*m//g' "$out" | tr '\r' '\n' | tail -n 30 >&2
    exit 1
  fi
  base="$(sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -a -o 'Using filename: .*' | tail -n 1)"
  base="${base#Using filename: }"
  [ -f "$base.bin" ] || { echo "$1 names no BIN it saved ($base.bin)" >&2; exit 1; }
  echo "$base.bin"
}

# paranoia DISC: the cdparanoia command (in the array `pcmd`) on the virtual disc DISC through
# the interposer; its options follow.
paranoia() {
  pcmd=(env LD_PRELOAD="$interposer" KESTRUNE_VDRIVE_TIMING=file KESTRUNE_SGIO_DEVICE="$node"
    KESTRUNE_SGIO_DISC="$1" cdparanoia -d "$node")
}
rows=()
row() {  # row DISC MODE PROGRAM NAME SECTORS REFERENCE_NAME
  local times reference
  times="$(cat "$work/$4.best")"
  reference="$(cat "$work/$6.best")"
  rows+=("$(awk -v disc="$1" -v mode="$2" -v program="$3" -v sectors="$5" -v t="$times" -v r="$reference" 'BEGIN {
    split(t, a, " "); split(r, b, " ");
    cpu = a[1] + a[2]; ref = b[1] + b[2];
    printf "%-6s %-7s %-11s %9d %9.2f %9.2f %7s %9.1f", disc, mode, program, sectors, cpu, cpu * 1e6 / sectors,
           (ref > 0 ? sprintf("%.2f", cpu / ref) : "-"), a[3] / 1024 }')")
}
goals=()
misses=0
# cpu_goal LABEL NAME REFERENCE_NAME: Kestrune's CPU against the peer's, at most 1.0x.
cpu_goal() {
  local line
  line="$(awk -v label="$1" -v t="$(cat "$work/$2.best")" -v r="$(cat "$work/$3.best")" 'BEGIN {
    split(t, a, " "); split(r, b, " "); cpu = a[1] + a[2]; ref = b[1] + b[2]; ratio = ref > 0 ? cpu / ref : 99;
    printf "%-56s %6.2fx (Kestrune %.2f s, cdparanoia %.2f s)  %s", label " (goal <= 1.0x)", ratio, cpu, ref,
           ratio <= 1.0 ? "PASS" : "MISS" }')"
  goals+=("$line")
  [[ "$line" == *PASS ]] || misses=$((misses + 1))
}
# memory_goal LABEL NAME [PEER_NAME]: Kestrune's peak RSS, at most 40 MB.
memory_goal() {
  local line peer=""
  [ $# -gt 2 ] && peer="$(cat "$work/$3.best")"
  line="$(awk -v label="$1" -v t="$(cat "$work/$2.best")" -v p="$peer" 'BEGIN {
    split(t, a, " "); mb = a[3] / 1024;
    other = "";
    if (p != "") { split(p, b, " "); other = sprintf(", cdparanoia %.1f MB", b[3] / 1024) }
    printf "%-56s %6.1f MB (goal <= 40 MB%s)  %s", label, mb, other, mb <= 40 ? "PASS" : "MISS" }')"
  goals+=("$line")
  [[ "$line" == *PASS ]] || misses=$((misses + 1))
}

# copy_pair DISC_NAME DISC_FILE MODE: both programs on one disc in one mode, compared.
copy_pair() {
  local name="$1" disc_file="$2" mode="$3" choice
  local paranoia_options=()
  if [ "$mode" = burst ]; then
    choice=2
    paranoia_options=(-Z "1-" disc.wav)
  else
    choice=4
    paranoia_options=(-B "1-")
  fi
  local k="$name-$mode-kestrune" c="$name-$mode-cdparanoia"
  answers "$choice" "$work/$k" >"$work/$k.answers"
  echo "  $name disc, $mode: Kestrune..."
  best "$k" "$work/$k" "$kestrune" --virtual-drive "$disc_file"
  echo "  $name disc, $mode: cdparanoia ${paranoia_options[*]}..."
  paranoia "$disc_file"
  best "$c" "$work/$c" "${pcmd[@]}" "${paranoia_options[@]}"
  local bin
  bin="$(kestrune_bin "$k")"
  mapfile -t wavs < <(find "$work/$c" -name '*.wav' | sort)
  [ ${#wavs[@]} -gt 0 ] || { echo "cdparanoia wrote no WAV file in $mode mode" >&2; exit 1; }
  row "$name" "$mode" Kestrune "$k" $(($(stat -c %s "$bin") / sector_bytes)) "$c"
  row "$name" "$mode" cdparanoia "$c" $(($(pcm_bytes "${wavs[@]}") / sector_bytes)) "$c"
  compare "$name disc, $mode" "$bin" "${wavs[@]}" >>"$work/comparison.txt"
}

echo
echo "Copying the 74-minute discs ($runs run(s) each; the work folder is $work)"
# The synthesised disc first; its burst copy (BIN and CUE) then becomes the disc whose audio comes
# from an image, so that the virtual drive only reads a file there and costs both programs little.
copy_pair synth "$disc" burst
image_disc="$work/image-disc"
mkdir -p "$image_disc"
synth_bin="$(kestrune_bin synth-burst-kestrune)"
cp "$synth_bin" "$image_disc/disc.bin"
sed 's/^FILE ".*" BINARY/FILE "disc.bin" BINARY/' "${synth_bin%.bin}.cue" >"$image_disc/disc.cue"
printf '{"drive": {"vendor": "KESTRUNE", "product": "BENCH DRIVE", "timing": "instant", "readOffset": 0},\n "image": "disc.cue"}\n' \
  >"$image_disc/disc.json"
[ "$keep" -eq 1 ] || rm -rf "$work/synth-burst-kestrune" "$work/synth-burst-cdparanoia"
copy_pair synth "$disc" secure
[ "$keep" -eq 1 ] || rm -rf "$work/synth-secure-kestrune" "$work/synth-secure-cdparanoia"
for mode in burst secure; do
  copy_pair bin "$image_disc/disc.json" "$mode"
  [ "$keep" -eq 1 ] || rm -rf "$work/bin-$mode-kestrune" "$work/bin-$mode-cdparanoia"
done

# Peak memory of every mode on an 80-minute disc (twelve tracks of 6:40 of synthesised music).
long_disc="$work/eighty-minutes.json"
sed 's/"6:10:00"/"6:40:00"/g' "$disc" >"$long_disc"
echo "  80-minute disc: every mode's peak memory..."
declare -A mode_names=([1]=standard [2]=burst [3]=secure-fast [4]=secure-standard [5]=secure-paranoid [7]=accurate)
for choice in 2 1 3 4 5 7; do
  k="long-${mode_names[$choice]}"
  answers "$choice" "$work/$k" >"$work/$k.answers"
  best "$k" "$work/$k" "$kestrune" --virtual-drive "$long_disc"
  kestrune_bin "$k" >/dev/null
  rm -rf "${work:?}/$k"
done
paranoia "$long_disc"
best long-paranoia-Z "$work/long-paranoia-Z" "${pcmd[@]}" -Z "1-" disc.wav
rm -rf "$work/long-paranoia-Z"
best long-paranoia-B "$work/long-paranoia-B" "${pcmd[@]}" -B "1-"
rm -rf "$work/long-paranoia-B"

cpu_goal "CPU, synthesised disc: burst vs cdparanoia -Z" synth-burst-kestrune synth-burst-cdparanoia
cpu_goal "CPU, synthesised disc: Secure - Standard vs -B" synth-secure-kestrune synth-secure-cdparanoia
cpu_goal "CPU, BIN image disc: burst vs cdparanoia -Z" bin-burst-kestrune bin-burst-cdparanoia
cpu_goal "CPU, BIN image disc: Secure - Standard vs -B" bin-secure-kestrune bin-secure-cdparanoia
memory_goal "Peak memory, 80 min: burst (peer: -Z)" long-burst long-paranoia-Z
memory_goal "Peak memory, 80 min: standard" long-standard
memory_goal "Peak memory, 80 min: Secure - Fast" long-secure-fast
memory_goal "Peak memory, 80 min: Secure - Standard (peer: -B)" long-secure-standard long-paranoia-B
memory_goal "Peak memory, 80 min: Secure - Paranoid" long-secure-paranoid
memory_goal "Peak memory, 80 min: Accurate (no database: all secure)" long-accurate

echo
printf '%-6s %-7s %-11s %9s %9s %9s %7s %9s\n' disc mode program sectors "CPU s" "us/sector" ratio "RSS MB"
printf '%s\n' "${rows[@]}"
echo
echo "CPU = user + system time of the whole process (start-up and saving included); ratio = CPU"
echo "against cdparanoia's in the same mode; RSS = peak resident memory. Both processes run the"
echo "virtual drive too, so its work for the commands each one sends is in its figures."
echo
echo "Goals:"
printf '  %s\n' "${goals[@]}"
echo
cat "$work/comparison.txt"
[ "$differences" -eq 0 ]
