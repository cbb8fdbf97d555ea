#!/usr/bin/env bash
# Harder footage for zarvo-measure, made from sequence folders (frames/NNNNN.jpg
# with gt/NNNNN.png masks, numbered from 00000) into OUT, which must lie
# outside every git checkout: the results are derived from the footage and
# never belong in the tree.
#
#   make-variants.sh OUT FOLDER...     FOLDER: a sequence, or a folder of them
#
# OUT/stage-light/<seq>  the frames dimmed under a strong magenta light; masks unchanged.
# OUT/close-up/<seq>     each frame cropped to the top 55 % of the person in the
#                        first frame's mask, widened to the picture's own shape
#                        (so nothing is stretched) and scaled back to its size;
#                        the masks cropped and scaled the same, then thresholded.
# OUT/pair/<a>+<b>       two sequences side by side, each squeezed to half the
#                        width at full height (427 x 480 of 854 x 480), as many
#                        frames as the shorter has; the mask the union of
#                        both. Sequences pair in the order given, the last of
#                        an odd count with the first.
set -euo pipefail

die() { echo "make-variants: $*" >&2; exit 1; }
(($# >= 2)) || die "usage: make-variants.sh OUT FOLDER..."
command -v ffmpeg >/dev/null || die "ffmpeg not found on PATH"

out=$(realpath -m -- "$1")
shift
repo=$(cd "$(dirname "$0")/../.." && pwd -P)
[[ $out == "$repo" || $out == "$repo"/* ]] && die "OUT lies inside the repository: $out"
existing=$out
while [[ ! -d $existing ]]; do existing=$(dirname "$existing"); done
if git -C "$existing" rev-parse --show-toplevel >/dev/null 2>&1; then
  die "OUT lies inside a git checkout ($(git -C "$existing" rev-parse --show-toplevel)): $out"
fi

sequences=()
for folder in "$@"; do
  [[ -d $folder ]] || die "no such folder: $folder"
  if [[ -d $folder/frames ]]; then
    sequences+=("$(realpath -- "$folder")")
  else
    found=0
    for child in "$folder"/*/; do
      [[ -d $child/frames ]] && { sequences+=("$(realpath -- "$child")"); found=1; }
    done
    ((found)) || die "no frames folder here or in its sub-folders: $folder"
  fi
done
for s in "${sequences[@]}"; do
  [[ -d $s/gt ]] || die "no gt folder of masks: $s"
  [[ -f $s/frames/00000.jpg && -f $s/gt/00000.png ]] || die "no frames/00000.jpg with gt/00000.png: $s"
done

ff() { ffmpeg -hide_banner -nostdin -v error -y "$@"; }
size() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$1"; }
frames() { find "$1/frames" -maxdepth 1 -name '*.jpg' | wc -l; }
# Keeps the masks 0 or 255 after scaling.
threshold="format=gray,lut=y='if(gt(val\,127)\,255\,0)'"

stage_light() {  # sequence
  local name dst
  name=$(basename "$1")
  dst=$out/stage-light/$name
  mkdir -p "$dst/frames"
  # Every output channel mixed from all three, darker overall: a deep magenta wash.
  ff -start_number 0 -i "$1/frames/%05d.jpg" \
     -vf "colorchannelmixer=rr=0.45:rg=0.2:rb=0.1:gr=0.04:gg=0.1:gb=0.04:br=0.3:bg=0.12:bb=0.35" \
     -start_number 0 -q:v 2 "$dst/frames/%05d.jpg"
  rm -rf "$dst/gt"
  cp -r "$1/gt" "$dst/gt"
}

close_up() {  # sequence
  local name dst w h box x1 x2 y1 y2 bw bh bx by
  name=$(basename "$1")
  dst=$out/close-up/$name
  IFS=x read -r w h <<<"$(size "$1/frames/00000.jpg")"
  box=$(ffmpeg -hide_banner -nostdin -i "$1/gt/00000.png" -vf "format=gray,bbox=min_val=128" \
          -f null - 2>&1)
  [[ $box =~ x1:([0-9]+)\ x2:([0-9]+)\ y1:([0-9]+)\ y2:([0-9]+) ]] ||
    die "the first mask is empty: $1/gt/00000.png"
  x1=${BASH_REMATCH[1]} x2=${BASH_REMATCH[2]} y1=${BASH_REMATCH[3]} y2=${BASH_REMATCH[4]}
  # The top 55 % of the person, widened (or, for a wide person, heightened)
  # to the picture's shape, kept inside the picture.
  bh=$(( (y2 - y1 + 1) * 55 / 100 ))
  bw=$(( bh * w / h ))
  if ((bw < x2 - x1 + 1)); then bw=$((x2 - x1 + 1)); bh=$((bw * h / w)); fi
  if ((bw > w)); then bw=$w; bh=$h; fi
  bw=$((bw / 2 * 2)); bh=$((bh / 2 * 2))
  bx=$(( (x1 + x2) / 2 - bw / 2 )); by=$y1
  ((bx < 0)) && bx=0
  ((bx + bw > w)) && bx=$((w - bw))
  ((by + bh > h)) && by=$((h - bh))
  mkdir -p "$dst/frames" "$dst/gt"
  ff -start_number 0 -i "$1/frames/%05d.jpg" -vf "crop=$bw:$bh:$bx:$by,scale=$w:$h:flags=bicubic" \
     -start_number 0 -q:v 2 "$dst/frames/%05d.jpg"
  ff -start_number 0 -i "$1/gt/%05d.png" \
     -vf "format=gray,crop=$bw:$bh:$bx:$by,scale=$w:$h:flags=bilinear,$threshold" \
     -start_number 0 "$dst/gt/%05d.png"
  echo "close-up $name: ${bw}x${bh} at $bx,$by"
}

pair() {  # sequence sequence
  local dst w h half n
  dst=$out/pair/$(basename "$1")+$(basename "$2")
  IFS=x read -r w h <<<"$(size "$1/frames/00000.jpg")"
  half=$((w / 2))
  n=$(frames "$1"); (( $(frames "$2") < n )) && n=$(frames "$2")
  mkdir -p "$dst/frames" "$dst/gt"
  ff -start_number 0 -i "$1/frames/%05d.jpg" -start_number 0 -i "$2/frames/%05d.jpg" \
     -filter_complex "[0]scale=$half:$h:flags=bicubic[a];[1]scale=$half:$h:flags=bicubic[b];[a][b]hstack=shortest=1,scale=$w:$h" \
     -frames:v "$n" -start_number 0 -q:v 2 "$dst/frames/%05d.jpg"
  ff -start_number 0 -i "$1/gt/%05d.png" -start_number 0 -i "$2/gt/%05d.png" \
     -filter_complex "[0]format=gray,scale=$half:$h:flags=bilinear[a];[1]format=gray,scale=$half:$h:flags=bilinear[b];[a][b]hstack=shortest=1,scale=$w:$h:flags=neighbor,$threshold" \
     -frames:v "$n" -start_number 0 "$dst/gt/%05d.png"
}

for s in "${sequences[@]}"; do
  stage_light "$s"
  close_up "$s"
done
count=${#sequences[@]}
if ((count >= 2)); then
  for ((i = 0; i < count; i += 2)); do
    pair "${sequences[i]}" "${sequences[(i + 1) % count]}"
  done
fi
echo "wrote $out/stage-light, $out/close-up and $out/pair"
