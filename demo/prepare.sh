#!/usr/bin/env bash
# Sets up a copy of the demo system in the directory DEST (created when missing): the
# configuration KoBrim.cfg, the area directories and the inbound directory, with the ZIP
# archives built from their contents under demo/archives/ (each directory there named like an
# archive, e.g. archives/inbound/KOBRIM22.ZIP/, becomes that archive at the same place in DEST).
# The TIC files get modification times in the order of their names, so that KoBrim, which takes
# them oldest first, processes them in that order.
#
#   demo/prepare.sh DEST
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: demo/prepare.sh DEST" >&2
  exit 2
fi
demo=$(cd "$(dirname "$0")" && pwd)
dest=$1
if ! command -v zip >/dev/null 2>&1; then
  echo "prepare.sh: the demo needs zip (Debian package zip)" >&2
  exit 1
fi
mkdir -p "$dest"
cp "$demo/KoBrim.cfg" "$dest/"
cp -r "$demo/areas" "$demo/inbound" "$demo/hooks" "$dest/"
find "$dest/areas" -name .keep -delete
chmod -R u+w "$dest"

(cd "$demo/archives" && find . -mindepth 1 -type d -iname '*.zip' | sort) | while read -r rel; do
  rel=${rel#./}
  mkdir -p "$dest/$(dirname "$rel")"
  out=$(cd "$dest/$(dirname "$rel")" && pwd)/$(basename "$rel")
  (cd "$demo/archives/$rel" && zip -q -X "$out" $(ls))
done

# The Size and Crc lines of the TIC files are made to match the files built here, as the sending
# system's would: KoBrim places a file only when they match. (gzip ends its output with the
# CRC-32 of the input, least significant byte first.)
crc32() {
  gzip -c <"$1" | tail -c 8 | od -An -tx1 | awk '{ print toupper($4 $3 $2 $1) }'
}
for tic in "$dest"/inbound/*.[Tt][Ii][Cc]; do
  name=$(sed -n 's/^File //p' "$tic" | tr -d '\r' | head -n 1)
  file=$(find "$dest/inbound" -maxdepth 1 -type f -iname "$name" | head -n 1)
  [[ -n "$name" && -n "$file" ]] || continue
  sed -i "s/^Size [0-9]*/Size $(wc -c <"$file")/; s/^Crc [0-9A-Fa-f]*/Crc $(crc32 "$file")/" "$tic"
done

base=$(date -d '2020-01-11 12:00:00' +%s)
i=0
for tic in $(cd "$dest/inbound" && ls | grep -i '\.tic$' | LC_ALL=C sort); do
  touch -d "@$((base + i))" "$dest/inbound/$tic"
  i=$((i + 1))
done
