#!/bin/bash
# Checks the archiver adapters (adapters/*.exe) with real archives: ones built
# here with zip, arj and arc, LZH archives written by this script, and the
# sample archives. Listings are read by the same rules KoBrim reads them by
# (last word of a line; 12-column name field between separator lines).
#
# usage: adapters_test.sh [ADAPTER_DIR]
#   ADAPTER_DIR     default: adapters/ of this work tree
#   KOBRIM_TEST_DATA  the fixtures directory (default: tests/data/)
#
# Prints one line per case and ends with "N passed, N failed"; a case whose
# tool is missing is reported as skipped and counted neither way. A failed
# case keeps its directory and names it.

export LC_ALL=C

here=$(dirname "$0")
adapters=$(cd "${1:-$here/../../adapters}" 2>/dev/null && pwd) || {
    echo "no adapter directory: ${1:-$here/../../adapters}"
    exit 2
}
samples=${KOBRIM_TEST_DATA:-$here/../data}
samples=$(cd "$samples" 2>/dev/null && pwd) || {
    echo "no fixtures directory: ${KOBRIM_TEST_DATA:-$here/../data}"
    exit 2
}

T=$(mktemp -d "${TMPDIR:-/tmp}/adapters_test.XXXXXX") || exit 2
mkdir -p "$T/home" "$T/tmp" "$T/src" "$T/arch"

passed=0
failed=0
ncase=0

# The environment every adapter runs in; cases add to it or replace PATH.
std_env=("HOME=$T/home" "TMPDIR=$T/tmp" "PATH=/usr/bin:/bin")
opt_env=("${std_env[@]}" "UNZIP=-L -aa" "UNZIPOPT=-L -aa" "ZIPINFO=-2"
    "ZIPINFOOPT=-2" "ARJ_SW=-jp5 -x*.DIZ")

# ---------------------------------------------------------------- helpers

# run ENV_ARRAY_NAME ADAPTER ARGS...: runs an adapter with only that
# environment, no input and a time limit; stdout and stderr go to $CASE.out
# and $CASE.err, the exit status to $rc (124: it hung).
run() {
    local -n envs=$1
    local prog=$2
    shift 2
    timeout -k 5 20 env -i "${envs[@]}" "$adapters/$prog" "$@" \
        </dev/null >"$CASE.out" 2>"$CASE.err"
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        echo "$prog $* did not finish (waiting for input?)"
        return 1
    fi
    return 0
}

# KoBrim's split of a listed name: the directory part ends at the last "/",
# "\" or ":"; the base name is cut to 8 characters before the first dot and
# the extension to 4 from it. Blanks the cut leaves are dropped here so that
# names compare easily.
awk_note='
function note(s,    i, b, e) {
    sub(/.*[\/\\:]/, "", s)
    i = index(s, ".")
    if (i) { b = substr(substr(s, 1, i - 1), 1, 8); e = substr(s, i, 4) }
    else { b = substr(s, 1, 8); e = "" }
    s = b e
    sub(/ +$/, "", s)
    print s
}
'

# last_words FILE: every line's last word as KoBrim's PKUNZIP reader takes
# it (leading blanks dropped, only 79 characters looked at), split.
last_words() {
    awk -v RS='\r\n|\n|\r' "$awk_note"'
    {
        s = $0
        while (s != "" && substr(s, 1, 1) <= " ") s = substr(s, 2)
        if (s == "") next
        s = substr(s, 1, 79)
        while ((i = index(s, " ")) > 0) s = substr(s, i + 1)
        note(s)
    }' "$1"
}

# column_names FILE HEADER FOOTER: the 12-column name fields between the
# first line beginning with HEADER and the next beginning with FOOTER,
# split.
column_names() {
    HDR=$2 FTR=$3 awk -v RS='\r\n|\n|\r' "$awk_note"'
    BEGIN { hdr = ENVIRON["HDR"]; ftr = ENVIRON["FTR"] }
    { f = substr($0, 1, 12) }
    state == 0 { if (f == hdr) state = 1; next }
    state == 1 { if (f == ftr) { state = 2; next }; note(f) }
    ' "$1"
}

# listed FORMAT FILE: the member names KoBrim sees in a listing, sorted, one
# line. For the last-word listing only words with a dot count as names
# (headings and totals have none).
listed() {
    case $1 in
        zip) last_words "$2" | grep -F . ;;
        arj | lzh) column_names "$2" "------------" "------------" ;;
        arc) column_names "$2" "--------    " "----        " ;;
    esac | sort | tr '\n' ' ' | sed 's/ $//'
}

# description FORMAT FILE: the description name KoBrim takes from a
# listing (the last .DIZ or .SDI), or nothing.
description() {
    case $1 in
        zip) last_words "$2" ;;
        arj | lzh) column_names "$2" "------------" "------------" ;;
        arc) column_names "$2" "--------    " "----        " ;;
    esac | grep -E '\.(DIZ|SDI)$' | tail -n 1
}

# Per format: adapter, listing switch, extraction switch (may be empty),
# the tool the adapter needs and the tool that builds test archives.
declare -A prog=([zip]=pkunzip.exe [arj]=arj.exe [lzh]=lha.exe [arc]=pkunpak.exe)
declare -A list_sw=([zip]=-v [arj]=l [lzh]=v [arc]=-v)
declare -A extract_sw=([zip]=/o [arj]=e [lzh]=e [arc]="")
declare -A tool=([zip]=unzip [arj]=arj [lzh]=lha [arc]=nomarch)
declare -A builder=([zip]=zip [arj]=arj [lzh]=bash [arc]=arc)

# list_cmd FMT ENV ARCHIVE / extract_cmd FMT ENV ARCHIVE MEMBER...
list_cmd() { run "$2" "${prog[$1]}" "${list_sw[$1]}" "$3"; }
extract_cmd() {
    local fmt=$1 env=$2
    shift 2
    if [ -n "${extract_sw[$fmt]}" ]; then
        run "$env" "${prog[$fmt]}" "${extract_sw[$fmt]}" "$@"
    else
        run "$env" "${prog[$fmt]}" "$@"
    fi
}

have() { command -v "$1" >/dev/null 2>&1; }

# needs FMT: skips the case (status 77) when the format's tools are missing
# or its archives could not be built.
needs() {
    have "${tool[$1]}" || { echo "${tool[$1]} is not installed"; return 77; }
    [ -e "$T/arch/$1.built" ] || { echo "no $1 archives (${builder[$1]} missing?)"; return 77; }
}

# holds FILE TEXT: FILE exists and holds exactly TEXT.
holds() {
    [ -f "$1" ] || { echo "$1 was not written"; return 1; }
    local want got
    want=$(printf '%s' "$2" | od -An -c)
    got=$(od -An -c <"$1")
    [ "$got" = "$want" ] || { echo "$1 holds '$(cat -v "$1")', want '$(printf '%s' "$2" | cat -v)'"; return 1; }
}

# only FILE...: the current directory holds exactly these entries.
only() {
    local got want
    got=$(ls -A | sort | tr '\n' ' ')
    want=$([ $# -eq 0 ] || printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || { echo "directory holds '$got', want '$want'"; return 1; }
}

ok() { [ "$rc" -eq 0 ] || { echo "exit status $rc: $(cat "$CASE.err")"; return 1; }; }
not_ok() { [ "$rc" -ne 0 ] || { echo "exit status 0, want a failure"; return 1; }; }

# case_run TITLE FUNCTION ARGS...: runs one case in a fresh directory.
case_run() {
    local title=$1 dir msg st
    shift
    ncase=$((ncase + 1))
    dir=$T/case$ncase
    mkdir -p "$dir/cwd"
    msg=$(cd "$dir/cwd" && CASE=$dir "$@" 2>&1)
    st=$?
    if [ $st -eq 0 ]; then
        echo "pass: $title"
        passed=$((passed + 1))
        rm -rf "$dir" "$dir".*
    elif [ $st -eq 77 ]; then
        echo "skip: $title: $msg"
        rm -rf "$dir" "$dir".*
    else
        echo "FAIL: $title: $msg (kept in $dir)"
        failed=$((failed + 1))
    fi
}

# ------------------------------------------------------- building archives

# Contents of the test files, with DOS line ends.
t_readme=$'Read me\r\n'
t_sub=$'Description in a subdirectory\r\n'
t_root=$'Description at the root\r\n'
t_deep=$'Description further down\r\n'
t_damaged=$'Damaged content 0123456789\r\n'

put() { mkdir -p "$(dirname "$1")" && printf '%s' "$2" >"$1"; }

put "$T/src/basic/README.TXT" "$t_readme"
put "$T/src/basic/DOCS/FILE_ID.DIZ" "$t_sub"
put "$T/src/both/FILE_ID.DIZ" "$t_root"
put "$T/src/both/SUB/FILE_ID.DIZ" "$t_deep"
# Names KoBrim cannot take as stored, or that an archiver could read as a
# switch, a list file or a wildcard: "stored=listed" (ARC and ARJ cannot
# store all of them).
odd_zip=("DOCS/DESCRIPTION.DIZ=DESCRIPT.DIZ" "MY FILE.DIZ=MY_FILE.DIZ"
    "-DASH.DIZ=-DASH.DIZ" "!BANG.DIZ=!BANG.DIZ" "A[1]*.DIZ=A_1__.DIZ")
odd_lzh=("${odd_zip[@]}")
odd_arj=("${odd_zip[@]:0:4}")
odd_arc=("${odd_zip[@]:1}")
for pair in "${odd_zip[@]}"; do
    put "$T/src/odd/${pair%%=*}" "Content of ${pair%%=*}"$'\r\n'
done
put "$T/src/damaged/DAMAGED.DIZ" "$t_damaged"
put "$T/src/flat/README.TXT" "$t_readme"
put "$T/src/flat/FILE_ID.DIZ" "$t_sub"

# corrupt FILE: changes one byte of the damaged member's stored content.
corrupt() {
    local off
    off=$(grep -obaF 'Damaged content' "$1" | head -n 1 | cut -d: -f1)
    [ -n "$off" ] || return 1
    printf 'd' | dd of="$1" bs=1 seek="$off" conv=notrunc status=none
}

build_zip() {
    have zip || return 1
    (cd "$T/src/basic" && zip -q -X "$T/arch/basic.zip" README.TXT DOCS DOCS/FILE_ID.DIZ) &&
        (cd "$T/src/both" && zip -q -X "$T/arch/both.zip" FILE_ID.DIZ SUB/FILE_ID.DIZ) &&
        (cd "$T/src/odd" && zip -q -X -nw "$T/arch/odd.zip" -- "${odd_zip[@]%%=*}") &&
        (cd "$T/src/damaged" && zip -q -X -0 "$T/arch/damaged.zip" DAMAGED.DIZ) &&
        corrupt "$T/arch/damaged.zip"
}

build_arj() {
    have arj || return 1
    # -a1 -r '*' takes the directory entry too (a directory named first
    # would be taken for a base directory).
    (cd "$T/src/basic" && arj a -y -a1 -r "$T/arch/basic.arj" '*') >/dev/null 2>&1 &&
        (cd "$T/src/both" && arj a -y "$T/arch/both.arj" FILE_ID.DIZ SUB/FILE_ID.DIZ) >/dev/null 2>&1 &&
        (cd "$T/src/odd" && arj a -y '-!|' "$T/arch/odd.arj" -- "${odd_arj[@]%%=*}") >/dev/null 2>&1 &&
        (cd "$T/src/damaged" && arj a -y -m0 "$T/arch/damaged.arj" DAMAGED.DIZ) >/dev/null 2>&1 &&
        corrupt "$T/arch/damaged.arj"
}

build_arc() {
    have arc || return 1
    (cd "$T/src/flat" && arc a "$T/arch/basic.arc" README.TXT FILE_ID.DIZ) </dev/null >/dev/null 2>&1 &&
        (cd "$T/src/odd" && arc a "$T/arch/odd.arc" "${odd_arc[@]%%=*}") </dev/null >/dev/null 2>&1 &&
        (cd "$T/src/damaged" && arc a "$T/arch/damaged.arc" DAMAGED.DIZ) </dev/null >/dev/null 2>&1 &&
        corrupt "$T/arch/damaged.arc"
}

# LZH archives with stored (-lh0-) members and directories (-lhd-):
# level-0 headers (no host) or level-1 headers with a host letter (M:
# MS-DOS, U: Unix).
crc16() {
    local c=0 b i
    for b in "$@"; do
        c=$((c ^ b))
        for ((i = 0; i < 8; i++)); do
            if ((c & 1)); then c=$(((c >> 1) ^ 0xA001)); else c=$((c >> 1)); fi
        done
    done
    echo "$c"
}
le16() { echo $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { echo $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
emit() {
    local b o s=
    for b in "$@"; do
        printf -v o '\\%03o' "$b"
        s+=$o
    done
    printf "$s"
}
# lzh_member METHOD LEVEL HOST NAME TEXT [BADCRC]; METHOD 0 or d.
lzh_member() {
    local method=$1 level=$2 host=$3 name=$4 text=$5 bad=${6:-0}
    local -a data=() nm body
    [ -z "$text" ] || data=($(printf '%s' "$text" | od -An -v -tu1))
    nm=($(printf '%s' "$name" | od -An -v -tu1))
    local crc size=${#data[@]} sum=0 b
    crc=$(($(crc16 "${data[@]}") ^ bad))
    # "-lh0-" or "-lhd-", sizes, DOS time 12:00 and date 2025-01-01,
    # attribute, level
    body=(45 108 104 $(printf '%d' "'$method") 45 $(le32 "$size") $(le32 "$size") $(le16 0x6000) $(le16 0x5A21)
        32 "$level" "${#nm[@]}" "${nm[@]}" $(le16 "$crc"))
    if [ "$level" = 1 ]; then
        body+=($(printf '%d' "'$host") 0 0)
    fi
    for b in "${body[@]}"; do sum=$(((sum + b) & 255)); done
    emit "${#body[@]}" "$sum" "${body[@]}" "${data[@]}"
}

build_lzh() {
    {
        lzh_member 0 0 - 'README.TXT' "$t_readme"
        lzh_member d 1 M 'DOCS\' ""
        lzh_member 0 0 - 'DOCS\FILE_ID.DIZ' "$t_sub"
        emit 0
    } >"$T/arch/basic.lzh"
    {
        lzh_member 0 1 M 'FILE_ID.DIZ' "$t_root"
        lzh_member 0 1 M 'SUB\FILE_ID.DIZ' "$t_deep"
        emit 0
    } >"$T/arch/both.lzh"
    {
        local pair
        for pair in "${odd_lzh[@]}"; do
            pair=${pair%%=*}
            lzh_member 0 1 M "${pair//\//\\}" "Content of $pair"$'\r\n'
        done
        emit 0
    } >"$T/arch/odd.lzh"
    {
        lzh_member 0 1 M 'DAMAGED.DIZ' "$t_damaged" 1
        emit 0
    } >"$T/arch/damaged.lzh"
    {
        lzh_member 0 0 - 'DOCS\FILE_ID.DIZ' "$t_sub"
        lzh_member 0 1 M 'ReadMe.Txt' "$t_readme"
        lzh_member 0 1 U 'unix.diz' "$t_readme"
        emit 0
    } >"$T/arch/cases.lzh"
}

# lzh_zeros NAME SIZE: a stored LZH member of SIZE zero bytes (whose CRC is
# 0), with a level-1 header from MS-DOS.
lzh_zeros() {
    local name=$1 size=$2 sum=0 b
    local -a nm body
    nm=($(printf '%s' "$name" | od -An -v -tu1))
    body=(45 108 104 48 45 $(le32 "$size") $(le32 "$size") $(le16 0x6000) $(le16 0x5A21)
        32 1 "${#nm[@]}" "${nm[@]}" 0 0 77 0 0)
    for b in "${body[@]}"; do sum=$(((sum + b) & 255)); done
    emit "${#body[@]}" "$sum" "${body[@]}"
    head -c "$size" /dev/zero
}

# sized FMT SIZE [PATH]: an archive whose only member, PATH (default
# FILE_ID.DIZ), holds SIZE zero bytes; built on first use, its path printed.
sized() {
    local fmt=$1 size=$2 path=${3:-FILE_ID.DIZ}
    local d=$T/src/sized$size a=$T/arch/s$size${path%%FILE_ID.DIZ}
    a=${a%/}.$1
    if [ ! -e "$a" ]; then
        mkdir -p "$(dirname "$d/$path")"
        [ -e "$d/$path" ] || head -c "$size" /dev/zero >"$d/$path"
        case $fmt in
            zip) (cd "$d" && zip -q -X "$a" "$path") ;;
            arj) (cd "$d" && arj a -y "$a" "$path") >/dev/null 2>&1 ;;
            arc) (cd "$d" && arc a "$a" "$path") </dev/null >/dev/null 2>&1 ;;
            lzh) { lzh_zeros "${path//\//\\}" "$size" && emit 0; } >"$a" ;;
        esac || return 1
    fi
    echo "$a"
}

# Damaged members whose names hold control bytes: an OSC sequence that sets
# the window title, a BEL, and the UTF-8 form of CSI; an ARC name (at most
# 12 characters) resets and clears the terminal.
ctl_name=$'\033]0;X\007\302\233Z.DIZ'
ctl_name_arc=$'\033c\033[2J.DIZ'
put "$T/src/ctl/$ctl_name" "$t_damaged"
put "$T/src/ctl/$ctl_name_arc" "$t_damaged"
build_ctl() {
    case $1 in
        zip) (cd "$T/src/ctl" && zip -q -X -0 "$T/arch/ctl.zip" "$ctl_name") ;;
        arj) (cd "$T/src/ctl" && arj a -y -m0 "$T/arch/ctl.arj" "$ctl_name") >/dev/null 2>&1 ;;
        arc) (cd "$T/src/ctl" && arc a "$T/arch/ctl.arc" "$ctl_name_arc") </dev/null >/dev/null 2>&1 ;;
        lzh) { lzh_member 0 1 M "$ctl_name" "$t_damaged" 1 && emit 0; } >"$T/arch/ctl.lzh" ;;
    esac && { [ "$1" = lzh ] || corrupt "$T/arch/ctl.$1"; }
}

for fmt in zip arj arc lzh; do
    if "build_$fmt" && build_ctl "$fmt"; then touch "$T/arch/$fmt.built"; fi
done

# ------------------------------------------------------------------ cases

# The listing of basic.FMT under the standard environment, for comparison.
baseline() {
    if [ ! -e "$T/arch/$1.listing" ]; then
        local CASE=$T/arch/$1.baseline
        list_cmd "$1" std_env "$T/arch/basic.$1" >/dev/null || return 1
        cp "$CASE.out" "$T/arch/$1.listing"
    fi
}

c_listing() {
    local fmt=$1
    needs "$fmt" || return
    list_cmd "$fmt" std_env "$T/arch/basic.$fmt" && ok || return 1
    local got
    got=$(listed "$fmt" "$CASE.out")
    [ "$got" = "FILE_ID.DIZ README.TXT" ] || { echo "listed '$got'"; return 1; }
    got=$(description "$fmt" "$CASE.out")
    [ "$got" = FILE_ID.DIZ ] || { echo "description '$got'"; return 1; }
    only
}

c_extract() {
    local fmt=$1
    needs "$fmt" || return
    extract_cmd "$fmt" std_env "$T/arch/basic.$fmt" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && only FILE_ID.DIZ
}

c_overwrite() {
    local fmt=$1
    needs "$fmt" || return
    printf 'stale\r\n' >FILE_ID.DIZ
    printf 'other\r\n' >README.TXT
    extract_cmd "$fmt" std_env "$T/arch/basic.$fmt" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && holds README.TXT $'other\r\n' && only FILE_ID.DIZ README.TXT
}

# c_env FMT ENV: listing and extraction as under the standard environment.
c_env() {
    local fmt=$1 env=$2
    needs "$fmt" || return
    baseline "$fmt" || return 1
    list_cmd "$fmt" "$env" "$T/arch/basic.$fmt" && ok || return 1
    cmp -s "$CASE.out" "$T/arch/$fmt.listing" || {
        echo "listing differs:"
        diff "$T/arch/$fmt.listing" "$CASE.out"
        return 1
    }
    extract_cmd "$fmt" "$env" "$T/arch/basic.$fmt" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && only FILE_ID.DIZ
}

empty_path_env=("HOME=$T/home" "TMPDIR=$T/tmp" "PATH=")
no_path_env=("HOME=$T/home" "TMPDIR=$T/tmp")
missing_tmp_env=("HOME=$T/home" "TMPDIR=$T/no such dir" "PATH=/usr/bin:/bin")

c_odd_path() {
    local fmt=$1
    needs "$fmt" || return
    baseline "$fmt" || return 1
    local name='-odd name *?[1] $x;`y`'
    mkdir in
    cp "$T/arch/basic.$fmt" "in/$name"
    list_cmd "$fmt" std_env "in/$name" && ok || return 1
    cmp -s "$CASE.out" "$T/arch/$fmt.listing" || { echo "listing differs"; return 1; }
    extract_cmd "$fmt" std_env "in/$name" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && only FILE_ID.DIZ in
}

c_root_first() {
    local fmt=$1
    needs "$fmt" || return
    list_cmd "$fmt" std_env "$T/arch/both.$fmt" && ok || return 1
    local got
    got=$(listed "$fmt" "$CASE.out")
    [ "$got" = "FILE_ID.DIZ FILE_ID.DIZ" ] || { echo "listed '$got'"; return 1; }
    extract_cmd "$fmt" std_env "$T/arch/both.$fmt" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_root" && only FILE_ID.DIZ
}

# Odd names are listed in a form KoBrim takes, and that form extracts.
c_odd_names() {
    local fmt=$1 pair want=() stored
    local -n pairs=odd_$fmt
    needs "$fmt" || return
    list_cmd "$fmt" std_env "$T/arch/odd.$fmt" && ok || return 1
    for pair in "${pairs[@]}"; do want+=("${pair#*=}"); done
    local got expected
    got=$(listed "$fmt" "$CASE.out")
    expected=$(printf '%s\n' "${want[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$expected" ] || { echo "listed '$got', want '$expected'"; return 1; }
    extract_cmd "$fmt" std_env "$T/arch/odd.$fmt" "${want[@]}" && ok || return 1
    for pair in "${pairs[@]}"; do
        stored=${pair%%=*}
        holds "./${pair#*=}" "Content of $stored"$'\r\n' || return 1
    done
    only "${want[@]}"
}

c_missing_member() {
    local fmt=$1
    needs "$fmt" || return
    extract_cmd "$fmt" std_env "$T/arch/basic.$fmt" NOSUCH.DIZ && not_ok && only
}

c_missing_archive() {
    local fmt=$1
    have "${tool[$fmt]}" || { echo "${tool[$fmt]} is not installed"; return 77; }
    list_cmd "$fmt" std_env "$T/arch/nosuch.$fmt" && not_ok || return 1
    [ ! -s "$CASE.out" ] || { echo "listing of a missing archive: $(cat -v "$CASE.out")"; return 1; }
    extract_cmd "$fmt" std_env "$T/arch/nosuch.$fmt" FILE_ID.DIZ && not_ok && only
}

c_damaged() {
    local fmt=$1
    needs "$fmt" || return
    printf 'older\r\n' >DAMAGED.DIZ
    extract_cmd "$fmt" std_env "$T/arch/damaged.$fmt" DAMAGED.DIZ && not_ok || return 1
    holds DAMAGED.DIZ $'older\r\n' && only DAMAGED.DIZ
}

c_tmp_fallback() {
    local fmt=$1
    needs "$fmt" || return
    extract_cmd "$fmt" missing_tmp_env "$T/arch/basic.$fmt" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && only FILE_ID.DIZ
}

# The case of LZH names: DOS and host-less paths without lower case are
# shown in upper case; mixed case and other hosts as stored. Extraction
# matches ignoring case and writes the name asked for.
c_lzh_case() {
    needs lzh || return
    list_cmd lzh std_env "$T/arch/cases.lzh" && ok || return 1
    local got
    got=$(listed lzh "$CASE.out")
    [ "$got" = "FILE_ID.DIZ ReadMe.Txt unix.diz" ] || { echo "listed '$got'"; return 1; }
    extract_cmd lzh std_env "$T/arch/cases.lzh" FILE_ID.DIZ README.TXT && ok || return 1
    holds FILE_ID.DIZ "$t_sub" && holds README.TXT "$t_readme" && only FILE_ID.DIZ README.TXT
}

# A stored path too long for the 79 characters KoBrim reads still ends in
# the member's name.
c_zip_long_path() {
    needs zip || return
    local dir=DIRECTORY_WITH_A_RATHER_LONG_NAME/AND_ANOTHER_ONE_BELOW_IT/THIRD
    mkdir -p "$CASE.src/$dir"
    printf '%s' "$t_sub" >"$CASE.src/$dir/FILE_ID.DIZ"
    (cd "$CASE.src" && zip -q -X "$CASE.zip" "$dir/FILE_ID.DIZ") || return 1
    list_cmd zip std_env "$CASE.zip" && ok || return 1
    local got
    got=$(description zip "$CASE.out")
    [ "$got" = FILE_ID.DIZ ] || { echo "description '$got': $(cat -v "$CASE.out")"; return 1; }
    extract_cmd zip std_env "$CASE.zip" FILE_ID.DIZ && ok && holds FILE_ID.DIZ "$t_sub"
}

# Two members at the root whose names differ only in case: the one listed
# last is taken, under the name asked for.
c_zip_case_twins() {
    needs zip || return
    mkdir -p "$CASE.src"
    printf 'upper\r\n' >"$CASE.src/FILE_ID.DIZ"
    printf 'lower\r\n' >"$CASE.src/file_id.diz"
    (cd "$CASE.src" && zip -q -X "$CASE.zip" FILE_ID.DIZ file_id.diz) || return 1
    extract_cmd zip std_env "$CASE.zip" FILE_ID.DIZ && ok || return 1
    holds FILE_ID.DIZ $'lower\r\n' && only FILE_ID.DIZ
}

# A member stored as a symbolic link is written as the link's text: the
# file it points to is never read.
c_zip_symlink() {
    needs zip || return
    mkdir -p "$CASE.src"
    printf 'secret\r\n' >"$CASE.secret"
    ln -s "$CASE.secret" "$CASE.src/FILE_ID.DIZ"
    (cd "$CASE.src" && zip -q -X -y "$CASE.zip" FILE_ID.DIZ) || return 1
    extract_cmd zip std_env "$CASE.zip" FILE_ID.DIZ && ok || return 1
    [ ! -L FILE_ID.DIZ ] || { echo "FILE_ID.DIZ is a link"; return 1; }
    holds FILE_ID.DIZ "$CASE.secret" && only FILE_ID.DIZ
}

# A description long enough to be deflated (or packed with bzip2).
t_long=$(for ((i = 1; i <= 40; i++)); do printf 'Description line %03d of a long one\r\n' "$i"; done)

# zip_of ARCHIVE DIR ZIP_OPTION... -- NAME...: an archive of files of DIR.
zip_of() {
    local archive=$1 dir=$2
    shift 2
    (cd "$dir" && zip -q -X "$archive" "$@")
}

# The adapter reads stored and deflated members itself: with an unzip that
# only fails first on PATH, listing and extraction still work, and a
# damaged deflated member still fails and leaves the older file.
c_zip_own_reader() {
    needs zip || return
    mkdir -p "$CASE.bin" "$CASE.src/DOCS"
    printf '#!/bin/sh\nexit 9\n' >"$CASE.bin/unzip"
    chmod +x "$CASE.bin/unzip"
    local fake_env=("HOME=$T/home" "TMPDIR=$T/tmp" "PATH=$CASE.bin:/usr/bin:/bin")
    printf '%s' "$t_long" >"$CASE.src/DOCS/FILE_ID.DIZ"
    printf '%s' "$t_readme" >"$CASE.src/README.TXT"
    zip_of "$CASE.zip" "$CASE.src" README.TXT DOCS/FILE_ID.DIZ || return 1
    unzip -v "$CASE.zip" | grep -q 'Defl.*DOCS/FILE_ID.DIZ' || { echo "not deflated"; return 1; }
    list_cmd zip fake_env "$CASE.zip" && ok || return 1
    local got
    got=$(listed zip "$CASE.out")
    [ "$got" = "FILE_ID.DIZ README.TXT" ] || { echo "listed '$got'"; return 1; }
    extract_cmd zip fake_env "$CASE.zip" FILE_ID.DIZ README.TXT && ok || return 1
    holds FILE_ID.DIZ "$t_long" && holds README.TXT "$t_readme" || return 1
    # A byte changed in the middle of the deflated data (the first member is README.TXT).
    local size off
    size=$(wc -c <"$CASE.zip")
    off=$((size / 2))
    printf '\377' | dd of="$CASE.zip" bs=1 seek="$off" conv=notrunc status=none
    printf 'older\r\n' >FILE_ID.DIZ
    extract_cmd zip fake_env "$CASE.zip" FILE_ID.DIZ && not_ok || return 1
    holds FILE_ID.DIZ $'older\r\n' && only FILE_ID.DIZ README.TXT
}

# Other methods are unzip's: a member packed with bzip2 still extracts.
c_zip_other_method() {
    needs zip || return
    mkdir -p "$CASE.src"
    printf '%s' "$t_long" >"$CASE.src/FILE_ID.DIZ"
    zip_of "$CASE.zip" "$CASE.src" -Z bzip2 FILE_ID.DIZ || return 1
    unzip -v "$CASE.zip" | grep -q 'BZip2' || { echo "zip made no bzip2 member"; return 77; }
    list_cmd zip std_env "$CASE.zip" && ok || return 1
    [ "$(description zip "$CASE.out")" = FILE_ID.DIZ ] || { echo "no description in the listing"; return 1; }
    extract_cmd zip std_env "$CASE.zip" FILE_ID.DIZ && ok && holds FILE_ID.DIZ "$t_long" && only FILE_ID.DIZ
}

# Two members stored under one path (an archive can hold that): the last
# listed is extracted, not both one after the other; so for a deflated pair
# and for a bzip2 one, which unzip extracts.
c_zip_same_path_twice() {
    needs zip || return
    local method
    for method in deflate bzip2; do
        rm -rf "$CASE.src" "$CASE.zip" FILE_ID.DIZ
        mkdir -p "$CASE.src/DOCS"
        printf '%s' "$t_long" >"$CASE.src/DOCS/FILE_ID.DIZ"
        printf '%s' "${t_long//line/LINE}" >"$CASE.src/DOCS/FILE_ID.DIX"
        zip_of "$CASE.zip" "$CASE.src" -Z "$method" DOCS/FILE_ID.DIZ DOCS/FILE_ID.DIX || return 1
        # Both local and central names of the second member renamed in place.
        LC_ALL=C sed -i 's/FILE_ID\.DIX/FILE_ID.DIZ/g' "$CASE.zip"
        list_cmd zip std_env "$CASE.zip" && ok || return 1
        [ "$(listed zip "$CASE.out")" = "FILE_ID.DIZ FILE_ID.DIZ" ] || { echo "listed '$(listed zip "$CASE.out")'"; return 1; }
        extract_cmd zip std_env "$CASE.zip" FILE_ID.DIZ && ok || return 1
        holds FILE_ID.DIZ "${t_long//line/LINE}" && only FILE_ID.DIZ || { echo "($method)"; return 1; }
    done
}

# Archive and file comments, which may hold dashed lines and names, stay
# out of the listing.
c_comments() {
    local fmt=$1
    needs "$fmt" || return
    baseline "$fmt" || return 1
    local comment=$'------------ comment\r\nFAKE.DIZ\r\n--------    \r\n----        \r\n        1  Stored  1  0% 2025-01-01 00:00 00000000  FAKE.DIZ\r\n'
    cp "$T/arch/basic.$fmt" "$CASE.$fmt"
    printf '%s' "$comment" >"$CASE.cmt"
    case $fmt in
        zip) zip -q -z "$CASE.$fmt" <"$CASE.cmt" && zip -q -c "$CASE.$fmt" README.TXT <"$CASE.cmt" ;;
        arj) arj c -y "$CASE.$fmt" "-z$CASE.cmt" && arj c -y "$CASE.$fmt" README.TXT "-jz$CASE.cmt" ;;
    esac >/dev/null 2>&1 </dev/null || { echo "cannot add comments"; return 1; }
    list_cmd "$fmt" std_env "$CASE.$fmt" && ok || return 1
    cmp -s "$CASE.out" "$T/arch/$fmt.listing" || {
        echo "listing differs:"
        diff "$T/arch/$fmt.listing" "$CASE.out"
        return 1
    }
}

# too_large: the adapter refused a member larger than 64 KiB and wrote nothing.
too_large() {
    [ "$rc" -eq 4 ] || { echo "exit status $rc, want 4: $(cat -v "$CASE.err")"; return 1; }
    grep -q 'larger than 64 KiB' "$CASE.err" || { echo "message: $(cat -v "$CASE.err")"; return 1; }
    only
}

# A member of 64 KiB is extracted, one of a byte more is not.
c_size_limit() {
    local fmt=$1 a
    needs "$fmt" || return
    a=$(sized "$fmt" 65536) || return 1
    extract_cmd "$fmt" std_env "$a" FILE_ID.DIZ && ok || return 1
    [ "$(wc -c <FILE_ID.DIZ)" -eq 65536 ] || { echo "FILE_ID.DIZ has $(wc -c <FILE_ID.DIZ) bytes"; return 1; }
    rm FILE_ID.DIZ
    a=$(sized "$fmt" 65537) || return 1
    extract_cmd "$fmt" std_env "$a" FILE_ID.DIZ && too_large
}

# run_small_disk ARGS...: as run, on a "disk" that takes no file over 1 MiB
# and fails the write beyond it as a full disk does (the writer is not
# stopped by a signal).
run_small_disk() {
    (
        trap '' XFSZ
        ulimit -f 1024 || exit 99
        run "$@" || exit 98
        exit "$rc"
    )
    rc=$?
    [ $rc -ne 98 ] || return 1
    [ $rc -ne 99 ] || { echo "cannot limit the file size"; return 77; }
}

# A small archive holding a huge FILE_ID.DIZ, on a small disk: nothing is
# written, nothing asks whether to go on, and the adapter says why.
c_huge() {
    local fmt=$1 a size=4194304 args
    needs "$fmt" || return
    [ "$fmt" != lzh ] || size=1048576 # written stored by this script
    a=$(sized "$fmt" $size) || return 1
    args=(FILE_ID.DIZ)
    [ -z "${extract_sw[$fmt]}" ] || args=("${extract_sw[$fmt]}" "$a" FILE_ID.DIZ)
    [ -n "${extract_sw[$fmt]}" ] || args=("$a" FILE_ID.DIZ)
    run_small_disk std_env "${prog[$fmt]}" "${args[@]}" || return
    ! grep -qi 'continue\|(y/n' "$CASE.err" || { echo "asked: $(cat -v "$CASE.err")"; return 1; }
    too_large
}

# A ZIP archive that states a size of 100 bytes for a member of 4 MiB, at the
# root and in a directory: unzip is stopped at the limit and nothing stays.
c_zip_stated_size() {
    needs zip || return
    local a path
    for path in FILE_ID.DIZ DOCS/FILE_ID.DIZ; do
        a=$(sized zip 4194304 "$path") || return 1
        cp "$a" "$CASE.zip"
        perl -0777 -pi -e 'for my $sig ("PK\x03\x04", "PK\x01\x02") {
            my $i = index($_, $sig); substr($_, $i + ($sig eq "PK\x03\x04" ? 22 : 24), 4) = pack("V", 100) }' \
            "$CASE.zip" || return 1
        run_small_disk std_env pkunzip.exe /o "$CASE.zip" FILE_ID.DIZ || return
        too_large || return 1
    done
}

# clean_text FILE: FILE holds no control byte but tab and line feed, and no
# UTF-8 form of an 8-bit control.
clean_text() {
    if tr -d '\t\n' <"$1" | grep -q "[[:cntrl:]]\|$(printf '\302')[$(printf '\200-\237')]"; then
        echo "control bytes reach the terminal: $(cat -v "$1")"
        return 1
    fi
}

# A damaged member whose name holds terminal controls: the failure is
# reported with every control byte shown as "?".
# c_control_bytes FMT: under a terminal locale of UTF-8 and of another.
utf8_env=("${std_env[@]}" "LANG=C.UTF-8")
c_control_bytes() {
    local fmt=$1 want env
    needs "$fmt" || return
    for env in std_env utf8_env; do
        list_cmd "$fmt" "$env" "$T/arch/ctl.$fmt" && ok || return 1
        want=$(description "$fmt" "$CASE.out")
        [ -n "$want" ] || { echo "no description listed: $(cat -v "$CASE.out")"; return 1; }
        extract_cmd "$fmt" "$env" "$T/arch/ctl.$fmt" "$want" && not_ok || return 1
        grep -q 'cannot extract' "$CASE.err" || { echo "message: $(cat -v "$CASE.err")"; return 1; }
        clean_text "$CASE.err" && only || return 1
    done
}

# Wrong command lines fail without touching anything.
c_usage() {
    local p
    for p in pkunzip.exe arj.exe lha.exe pkunpak.exe; do
        run std_env "$p" || return 1
        [ $rc -ne 0 ] || { echo "$p without arguments succeeded"; return 1; }
    done
    run std_env arj.exe x "$T/arch/basic.arj" FILE_ID.DIZ || return 1
    [ $rc -ne 0 ] || { echo "arj x succeeded"; return 1; }
    only
}

# c_sample SAMPLE FORMAT "NAMES" MEMBER SIZE: the sample's listing names
# exactly NAMES; MEMBER extracts to a file of SIZE bytes and nothing else.
c_sample() {
    local sample=$1 fmt=$2 names=$3 member=$4 size=$5
    have "${tool[$fmt]}" || { echo "${tool[$fmt]} is not installed"; return 77; }
    local file=$samples/archives/$sample
    [ -f "$file" ] || { echo "$file is missing"; return 1; }
    list_cmd "$fmt" std_env "$file" && ok || return 1
    cp "$CASE.out" "$CASE.listing"
    local got
    got=$(listed "$fmt" "$CASE.listing")
    [ "$got" = "$names" ] || { echo "listed '$got', want '$names'"; return 1; }
    extract_cmd "$fmt" std_env "$file" "$member" && ok || return 1
    [ -f "$member" ] || { echo "$member was not written"; return 1; }
    got=$(wc -c <"$member")
    [ "$got" -eq "$size" ] || { echo "$member has $got bytes, want $size"; return 1; }
    only "$member"
}

c_cga_comp() {
    c_sample CGA_COMP.ZIP zip "CGA_COMP.EXE CGA_COMP.TXT FILE_ID.DIZ" FILE_ID.DIZ 249 || return
    local got
    got=$(description zip "$CASE.listing")
    [ "$got" = FILE_ID.DIZ ] || { echo "description '$got'"; return 1; }
    tr -d '\r' <FILE_ID.DIZ | cmp -s - "$samples/diz/cga_comp_repo_FILE_ID.DIZ" ||
        { echo "FILE_ID.DIZ differs from the released one"; return 1; }
}

c_abspath() {
    c_sample tascal051h_abspath.lzh lzh "hello.txt" hello.txt 12 || return
    [ ! -e "/Mounted Volume" ] || { echo "wrote outside the current directory"; return 1; }
}

for fmt in zip arj lzh arc; do
    p=${prog[$fmt]}
    where="in a subdirectory"
    [ "$fmt" != arc ] || where="(ARC holds no directories)"
    case_run "$p: listing shape, description file $where" c_listing "$fmt"
    case_run "$p: extraction into the current directory, description file $where" c_extract "$fmt"
    case_run "$p: an existing file is overwritten, others are left alone" c_overwrite "$fmt"
    case_run "$p: option variables in the environment change nothing" c_env "$fmt" opt_env
    case_run "$p: works with an empty PATH" c_env "$fmt" empty_path_env
    case_run "$p: works without PATH" c_env "$fmt" no_path_env
    case_run "$p: archive path without extension and with odd characters" c_odd_path "$fmt"
    case_run "$p: a missing member fails and writes nothing" c_missing_member "$fmt"
    case_run "$p: a missing archive fails with an empty listing" c_missing_archive "$fmt"
    case_run "$p: a damaged member fails and leaves the older file" c_damaged "$fmt"
    case_run "$p: an unusable TMPDIR falls back to /tmp" c_tmp_fallback "$fmt"
done

for fmt in zip arj lzh; do
    case_run "${prog[$fmt]}: the member nearest the root is taken" c_root_first "$fmt"
done
for fmt in zip arj lzh arc; do
    case_run "${prog[$fmt]}: odd member names are listed in a form that extracts" c_odd_names "$fmt"
done
for fmt in zip arj lzh arc; do
    p=${prog[$fmt]}
    case_run "$p: a member of 64 KiB is extracted, one of a byte more is not" c_size_limit "$fmt"
    case_run "$p: a huge FILE_ID.DIZ on a small disk is not extracted and asks nothing" c_huge "$fmt"
    case_run "$p: control bytes of member names are shown as ?" c_control_bytes "$fmt"
done
case_run "pkunzip.exe: a member larger than its stated size is stopped at the limit" c_zip_stated_size
case_run "pkunzip.exe: comments stay out of the listing" c_comments zip
case_run "arj.exe: comments stay out of the listing" c_comments arj
case_run "lha.exe: the case of names from DOS and other hosts" c_lzh_case
case_run "pkunzip.exe: a long stored path still ends in the member's name" c_zip_long_path
case_run "pkunzip.exe: of two root members differing in case the last listed is taken" c_zip_case_twins
case_run "pkunzip.exe: a member stored as a link gives the link's text" c_zip_symlink
case_run "pkunzip.exe: stored and deflated members are read without unzip" c_zip_own_reader
case_run "pkunzip.exe: a member of another method is extracted by unzip" c_zip_other_method
case_run "pkunzip.exe: of two members stored under one path the last listed is taken" c_zip_same_path_twice
case_run "all: wrong command lines fail" c_usage

case_run "sample CGA_COMP.ZIP" c_cga_comp
case_run "sample sharpcompress_Zip.implode.zip (imploded)" \
    c_sample sharpcompress_Zip.implode.zip zip "#U0393#U.txt TEST.EXE TEST.JPG" TEST.EXE 45056
case_run "sample sharpcompress_Arj.store.arj" \
    c_sample sharpcompress_Arj.store.arj arj "TECT.TXT TEST.EXE TEST.JPG" TEST.EXE 45056
case_run "sample sharpcompress_Arc.squashed.arc" \
    c_sample sharpcompress_Arc.squashed.arc arc "TECT.TXT TEST.EXE TEST.JPG" TECT.TXT 15498
case_run "sample lha213_lh5.lzh (DOS host, shown in upper case)" \
    c_sample lha213_lh5.lzh lzh "GPL-2" GPL-2 18092
case_run "sample lharc113_lh1.lzh (no host)" \
    c_sample lharc113_lh1.lzh lzh "GPL-2" GPL-2 18092
case_run "sample tascal051h_abspath.lzh (absolute stored path)" c_abspath

c_no_leftovers() {
    local left
    left=$(ls -A "$T/tmp")
    [ -z "$left" ] || { echo "left in TMPDIR: $left"; return 1; }
}
case_run "all: no temporary files are left behind" c_no_leftovers

echo "$passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then
    rm -rf "$T"
    exit 0
fi
echo "test files kept in $T"
exit 1
