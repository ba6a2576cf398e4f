#!/usr/bin/env bash
# One Linux ripper reads tests/peers/peer-disc.json through kestrune-vdrive; what it reports of
# the TOC, ISRCs, MCN and CD-TEXT must be the disc's. Exit 77 (skipped) when the peer is missing.
#   peer_test.sh VDRIVE PEER
set -euo pipefail
vdrive="$1"
peer="$2"
disc="$(dirname "$0")/peer-disc.json"
case "$peer" in
  cdparanoia) tool=cdparanoia package=cdparanoia ;;
  cdrdao) tool=cdrdao package=cdrdao ;;
  cd-info) tool=cd-info package=libcdio-utils ;;
  icedax) tool=icedax package=icedax ;;
  *) echo "unknown peer $peer" >&2; exit 2 ;;
esac
command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian package $package; scripts/setup.sh --for-tests)"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
expect() {  # expect WHAT PATTERN FILE: the peer's output must hold the line
  if grep -Eq -- "$2" "$3"; then echo "ok: $1"; else echo "MISMATCH: $1 (no line matching '$2')"; failures=$((failures + 1)); fi
}

case "$peer" in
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
