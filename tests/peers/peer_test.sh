#!/usr/bin/env bash
# One Linux ripper reads tests/peers/peer-disc.json through kestrune-vdrive; what it reports of
# the TOC, ISRCs, MCN and CD-TEXT must be the disc's, and the audio it rips (the *-audio peers,
# whipper) must be the bytes of `kestrune copy`'s image of the same disc; cdrdao-pregaps reads the
# pregaps from the subchannel and must find the disc's and the CUE's. Exit 77 (skipped) when the
# peer is missing.
#   peer_test.sh VDRIVE PEER [KESTRUNE]
set -euo pipefail
vdrive="$1"
peer="$2"
kestrune="${3:-}"
disc="$(cd "$(dirname "$0")" && pwd)/peer-disc.json"
case "$peer" in
  cdparanoia | cdparanoia-audio) tool=cdparanoia package=cdparanoia ;;
  cdrdao | cdrdao-pregaps) tool=cdrdao package=cdrdao ;;
  cd-info) tool=cd-info package=libcdio-utils ;;
  icedax | icedax-audio) tool=icedax package=icedax ;;
  whipper) tool=whipper package=whipper ;;
  *) echo "unknown peer $peer" >&2; exit 2 ;;
esac
skip() { echo "SKIP: $1 is not installed (Debian package $2; scripts/setup.sh --for-tests)"; exit 77; }
command -v "$tool" >/dev/null || skip "$tool" "$package"
if [ "$peer" = whipper ]; then
  command -v eject >/dev/null || skip eject eject  # whipper closes the tray with eject -t first
  command -v flac >/dev/null || skip flac flac     # its tracks are FLAC
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# Nothing of a run stays in the user's settings (kestrune remembers offsets, whipper writes its
# config and cache), and no peer reaches the network: every lookup goes to a closed local port.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share"
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 \
  HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY=
mkdir -p "$HOME"

failures=0
expect() {  # expect WHAT PATTERN FILE: the peer's output must hold the line
  if grep -Eq -- "$2" "$3"; then echo "ok: $1"; else echo "MISMATCH: $1 (no line matching '$2')"; failures=$((failures + 1)); fi
}

# kestrune's image of DISC with read offset OFFSET into image.bin / image.cue: LBA 0 (the hidden
# audio's start) is byte 0 of the BIN.
kestrune_image() {
  "$kestrune" copy --drive "$1" --out "$work/image/disc" --mode standard --offset "$2" --pregaps include \
    --tracks none --batch --no-eject >kestrune.txt 2>&1 || { cat kestrune.txt; exit 1; }
  mv "$work"/image/disc/*.bin image.bin
  mv "$work"/image/disc/*.cue image.cue
}
# same WHAT FILE SKIP FIRST COUNT: FILE's bytes after its first SKIP must be the image's sectors
# FIRST to FIRST+COUNT-1 (LBA), byte for byte.
same() {
  if cmp -s <(tail -c +$(($3 + 1)) "$2" | head -c $(($5 * 2352))) <(tail -c +$(($4 * 2352 + 1)) image.bin | head -c $(($5 * 2352))) &&
    [ "$(($(stat -c %s "$2") - $3))" -eq $(($5 * 2352)) ]; then
    echo "ok: $1"
  else
    echo "MISMATCH: $1 ($2 is not LBA $4 + $5 sectors of kestrune's image)"; failures=$((failures + 1))
  fi
}
# The disc's layout (peer-disc.json): hidden audio at LBA 0-149, track 1 from 150, track 2's
# pregap from 450 and INDEX 01 at 525, track 3's pregap from 750 and INDEX 01 at 900, lead-out 1125.
case "$peer" in
  cdparanoia-audio)
    # A drive that delivers the audio 30 samples late: kestrune and cdparanoia both correct it.
    sed 's/"drive": {/"drive": {"readOffset": 30, /' "$disc" >offset-disc.json
    kestrune_image offset-disc.json 30
    mkdir rip && (cd rip && "$vdrive" ../offset-disc.json --timing instant -- cdparanoia -d {} -O 30 -B >../out.txt 2>&1)
    # -B rips the hidden audio before track 1 as track 0; each track runs to the next track's
    # INDEX 01, so a track holds the pregap of the track after it.
    same "hidden audio (track 0)" rip/track00.cdda.wav 44 0 150
    same "track 1" rip/track01.cdda.wav 44 150 375
    same "track 2" rip/track02.cdda.wav 44 525 375
    # cdparanoia does not read into the lead-out: the last 30 samples of the disc, which kestrune
    # reads there, are silence in its last track.
    head -c $((44 + 225 * 2352 - 120)) rip/track03.cdda.wav >track03-head.wav
    if cmp -s <(tail -c +45 track03-head.wav) <(tail -c +$((900 * 2352 + 1)) image.bin | head -c $((225 * 2352 - 120))); then
      echo "ok: track 3 but its last 30 samples"
    else
      echo "MISMATCH: track 3 (but its last 30 samples)"; failures=$((failures + 1))
    fi
    if [ "$(tail -c 120 rip/track03.cdda.wav | tr -d '\0' | wc -c)" -eq 0 ]; then echo "ok: track 3's last 30 samples silent"; else
      echo "MISMATCH: track 3's last 30 samples are not silence"; failures=$((failures + 1)); fi
    ;;
  icedax-audio)
    kestrune_image "$disc" none
    mkdir rip && (cd rip && "$vdrive" "$disc" --timing instant -- icedax -D {} -B -Q -g -v indices >../out.txt 2>&1)
    # icedax rips from track 1's INDEX 01: the hidden audio is not in its files.
    same "track 1" rip/audio_01.wav 44 150 375
    same "track 2" rip/audio_02.wav 44 525 375
    same "track 3" rip/audio_03.wav 44 900 225
    # Its index scan: where the next track's pregap starts, in sectors from this track's INDEX 01.
    expect "track 1's INDEX 00 of track 2" '^Index0=[[:space:]]+300 ?$' rip/audio_01.inf
    expect "track 2's INDEX 00 of track 3" '^Index0=[[:space:]]+225 ?$' rip/audio_02.inf
    ;;
  cdrdao-pregaps)
    kestrune_image "$disc" none
    # Without --fast-toc cdrdao finds each pregap in the subchannel.
    "$vdrive" "$disc" --timing instant -- cdrdao read-toc --device {} disc.toc >out.txt 2>&1
    # START is the pregap's length: the disc's 2 s before track 1, 75 sectors before track 2,
    # 150 before track 3, as kestrune's CUE has them (INDEX 01 - INDEX 00).
    starts="$(grep '^START' disc.toc | tr '\n' ' ')"
    [ "$starts" = "START 00:02:00 START 00:01:00 START 00:02:00 " ] && echo "ok: pregaps" ||
      { echo "MISMATCH: pregaps ($starts)"; failures=$((failures + 1)); }
    expect "CUE track 1 INDEX 01 at 2 s" '^    INDEX 01 00:02:00' image.cue
    expect "CUE track 2 INDEX 00/01 1 s apart" '^    INDEX 00 00:06:00' image.cue
    expect "CUE track 2 INDEX 01" '^    INDEX 01 00:07:00' image.cue
    expect "CUE track 3 INDEX 00/01 2 s apart" '^    INDEX 00 00:10:00' image.cue
    expect "CUE track 3 INDEX 01" '^    INDEX 01 00:12:00' image.cue
    # The hidden audio before track 1 is described as silence: read-toc takes no audio from there.
    expect "track 1's pregap as SILENCE" '^SILENCE 00:02:00' disc.toc
    ;;
  whipper)
    kestrune_image "$disc" none
    # whipper finds drives only at libcdio's fixed paths (/dev/cdrom ...); the library answers for
    # /dev/cdrom inside the command. -U: go on without MusicBrainz (unreachable here), --cdr: the
    # virtual disc's ATIP makes it a CD-R to whipper.
    mkdir rip
    "$vdrive" "$disc" --device /dev/cdrom --timing instant -- \
      whipper cd rip -o 0 -U --cdr -W "$work/rip" >out.txt 2>&1 || { cat out.txt; exit 1; }
    folder="$(ls -d "$work"/rip/unknown/*/)"
    for file in "$folder"*.flac; do flac -s -d -c --force-raw-format --endian=little --sign=signed "$file" >"${file%.flac}.raw"; done
    same "hidden audio (track 00)" "$folder"00.*.raw 0 0 150
    same "track 1" "$folder"01.*.raw 0 150 375
    same "track 2" "$folder"02.*.raw 0 525 375
    same "track 3" "$folder"03.*.raw 0 900 225
    expect "pregap of track 1" '^    Pre-gap length: 00:02:00' "$folder"*.log
    expect "MCN" '^CATALOG 0724384260910' "$folder"*.cue
    for isrc in USKST2400001 USKST2400002 GBKST2400003; do expect "ISRC $isrc" "^    ISRC $isrc" "$folder"*.cue; done
    expect "CD-TEXT title" '^    TITLE "A Rather Long Opening Title"' "$folder"*.cue
    expect "track 2's pregap" '^    INDEX 00 00:04:00' "$folder"*.cue
    expect "track 3's pregap" '^    INDEX 00 00:03:00' "$folder"*.cue
    expect "test and copy agree" 'Rip quality: 100.00%' out.txt
    ;;
  cdparanoia)
    "$vdrive" "$disc" --timing instant -- cdparanoia -d {} -Q >out.txt 2>&1
    # Track starts follow the TOC: hidden audio and track 2's pregap count to the track before.
    expect "track 1" '^ +1\. +375 \[00:05\.00\] +150 \[00:02\.00\]' out.txt
    expect "track 2" '^ +2\. +375 \[00:05\.00\] +525 \[00:07\.00\]' out.txt
    expect "track 3" '^ +3\. +225 \[00:03\.00\] +900 \[00:12\.00\]' out.txt
    ;;
  cdrdao)
    "$vdrive" "$disc" --timing instant -- cdrdao read-toc --device {} --fast-toc disc.toc >out.txt 2>&1
    expect "MCN" '^CATALOG "0724384260910"' disc.toc
    for isrc in USKST2400001 USKST2400002 GBKST2400003; do expect "ISRC $isrc" "^ISRC \"$isrc\"" disc.toc; done
    for text in "Songs for the Oracles" "The Virtual Peers" "A Rather Long Opening Title" "First Voice" Second Third "Someone Else"; do
      expect "CD-TEXT $text" "(TITLE|PERFORMER) \"$text\"" disc.toc
    done
    expect "hidden audio as track 1's pregap" '^SILENCE 00:02:00|^START 00:02:00' disc.toc
    ;;
  cd-info)
    "$vdrive" "$disc" --timing instant -- cd-info --no-device-info --no-cddb --no-header {} >out.txt 2>&1
    expect "track 1" '^ +1: 00:04:00 +000150 audio' out.txt
    expect "track 2" '^ +2: 00:09:00 +000525 audio' out.txt
    expect "track 3" '^ +3: 00:14:00 +000900 audio' out.txt
    expect "lead-out" '^170: 00:17:00 +001125 leadout' out.txt
    expect "MCN" 'Media Catalog Number \(MCN\): 0724384260910' out.txt
    expect "ISRC 1" 'TRACK +1 ISRC: USKST2400001' out.txt
    expect "ISRC 3" 'TRACK +3 ISRC: GBKST2400003' out.txt
    for text in "Songs for the Oracles" "A Rather Long Opening Title" "First Voice" Second Third "Someone Else"; do
      expect "CD-TEXT $text" "(TITLE|PERFORMER): $text\$" out.txt
    done
    ;;
  icedax)
    "$vdrive" "$disc" --timing instant -- icedax -D {} -v toc -J -g -Q >out.txt 2>&1
    expect "album" "^Album title: 'Songs for the Oracles' from 'The Virtual Peers'" out.txt
    expect "track 1" "^T01: +150 +0:05\.00 audio .*title 'A Rather Long Opening Title' from 'First Voice'" out.txt
    expect "track 2" "^T02: +525 +0:05\.00 audio .*title 'Second' from 'The Virtual Peers'" out.txt
    expect "track 3" "^T03: +900 +0:03\.00 audio .*title 'Third' from 'Someone Else'" out.txt
    expect "lead-out" '^Leadout: +1125' out.txt
    ;;
esac
if [ "$failures" -ne 0 ]; then
  echo "--- $peer's output:"; cat out.txt; [ -f disc.toc ] && cat disc.toc
  exit 1
fi
