#!/bin/sh
# The demo's AFTER hook (HOOK in KoBrim.cfg): KoBrim starts it for each file placed, with the
# area tag and the stored name as its two arguments, each one word whatever it holds. It notes
# the file in announce.txt and says so; what it prints goes into KoBrim's log.
printf '%s %s\n' "$1" "$2" >>announce.txt
echo "announced $2 in $1"
