#!/usr/bin/env bash
# The library called from C on 8 threads at once gives, for every input of a
# generated corpus, the tool's own status, console lines and output.
#
#   library_from_c.sh MAKE_CORPUS BATCH_CONVERT CONVERT_LIST COMPARE_CONVERSIONS
set -euo pipefail
make_corpus=$1 batch_convert=$2 convert_list=$3 compare=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/inputs" "$scratch/tool" "$scratch/library"
"$make_corpus" "$scratch/inputs" 300 20261224
find "$scratch/inputs" -type f | sort >"$scratch/list.txt"
"$batch_convert" "$scratch/list.txt" "$scratch/tool"
"$convert_list" "$scratch/list.txt" "$scratch/library" 8
"$compare" --names "the tool" "the library on 8 threads" \
  "$scratch/list.txt" "$scratch/tool" "$scratch/library" "$scratch/differing"
