#!/usr/bin/env bash
# Trains the superres filters and writes resize/weights/superres.bin, which
# the build embeds, and resize/weights/README.md beside it (the training set:
# packages, versions, licences).
#
# Installs the training pictures from Debian's packages first. Training uses
# these alone, so measuring on other photos stays honest; two packages are
# held out for the quality benchmark's validation (the list it reads is
# written to build/superres-validation.txt):
#   training:   plasma-workspace-wallpapers (the largest picture of each
#               wallpaper), lomiri-wallpapers, lomiri-wallpapers-20.04,
#               gnome-backgrounds
#   validation: lomiri-wallpapers-16.04, sway-backgrounds
# The same list and options give the same weights bytes on every run and
# machine (see train/TrainSuperres.cpp). Takes a few minutes on 15 cores.
set -euo pipefail
cd "$(dirname "$0")/.."

training=(plasma-workspace-wallpapers lomiri-wallpapers lomiri-wallpapers-20.04 gnome-backgrounds)
validation=(lomiri-wallpapers-16.04 sway-backgrounds)

bash scripts/setup.sh "${training[@]}" "${validation[@]}"
ninja -C build train_superres

pictures() {  # the package's pictures, one a line, sorted
  if [ "$1" = plasma-workspace-wallpapers ]; then
    # Each wallpaper comes in many sizes: its largest picture alone.
    dpkg -L "$1" | grep -E '/contents/images/[0-9]+x[0-9]+\.(jpg|png)$' |
      awk -F/ '{ split($NF, s, /[x.]/); dir = $0; sub(/\/[^\/]*$/, "", dir);
                 if (s[1] * s[2] > best[dir]) { best[dir] = s[1] * s[2]; file[dir] = $0 } }
               END { for (d in file) print file[d] }' | LC_ALL=C sort
  else
    dpkg -L "$1" | grep -iE '\.(jpg|jpeg|png|webp)$' | LC_ALL=C sort
  fi
}

list=build/superres-training.txt
: > "$list"
for p in "${training[@]}"; do pictures "$p" >> "$list"; done
: > build/superres-validation.txt
for p in "${validation[@]}"; do pictures "$p" >> build/superres-validation.txt; done

# IMGSCALE_TRAIN_THREADS=N caps the threads (the bytes do not depend on it).
build/train_superres --list "$list" --out resize/weights/superres.bin ${IMGSCALE_TRAIN_THREADS:+--threads "$IMGSCALE_TRAIN_THREADS"}

{
  echo "# The superres weights"
  echo
  echo "\`superres.bin\` is written by \`scripts/train-superres.sh\` (the trainer is"
  echo "\`train/TrainSuperres.cpp\`; the format is in \`resize/SuperresWeights.h\`)."
  echo "It was trained on the $(wc -l < "$list") pictures of these Debian packages (each"
  echo "picture in the 8 symmetries of the square, at most 1400 pixels a side); the"
  echo "validation packages were left out (scripts/bench-superres.sh measures on them):"
  echo
  echo "| package | version | pictures | role | licences (from its copyright file) |"
  echo "|---|---|---|---|---|"
  for p in "${training[@]}" "${validation[@]}"; do
    role=training
    for v in "${validation[@]}"; do [ "$p" = "$v" ] && role=validation; done
    count=$(pictures "$p" | wc -l)
    # Machine-readable copyright files name theirs on License: lines; others in prose.
    licences=$({ grep -h '^License:' "/usr/share/doc/$p/copyright" || true; } | sed 's/^License: *//' |
               LC_ALL=C sort -u | paste -sd ',' | sed 's/,/, /g')
    if [ -z "$licences" ]; then
      licences=$({ grep -hio 'Licensed under .*' "/usr/share/doc/$p/copyright" || true; } | sed 's/\.$//' |
                 LC_ALL=C sort -u | paste -sd ';' | sed 's/;/; /g')
    fi
    echo "| $p | $(dpkg-query -W -f='${Version}' "$p") | $count | $role | ${licences:-see /usr/share/doc/$p/copyright} |"
  done
  echo
  echo "Checksum of the file (FNV-1a, 64-bit, as its last 8 bytes hold it):"
  echo "\`$(tail -c 8 resize/weights/superres.bin | od -An -tx8 | tr -d ' ')\`."
} > resize/weights/README.md
echo "wrote resize/weights/superres.bin and resize/weights/README.md"
