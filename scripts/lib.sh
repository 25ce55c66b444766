# shellcheck shell=bash
# What the check scripts share; each sources it first:
#
#   . "$(dirname "$0")/lib.sh"
#
# It moves to the top of the checkout, makes $scratch (a folder every user
# may enter, removed at the end) and offers:
#
#   needs_command COMMAND PACKAGE...  the Debian packages to install when
#   needs_file PATTERN PACKAGE...     COMMAND is missing or nothing matches
#   install_needed                    PATTERN, then installs them all at once
#   fail MESSAGE...                   ends the script, naming it
#   at_exit COMMAND                   also run COMMAND when the script ends
#   native_build TARGET...            builds TARGETs in build/, configuring it
#                                     only the first time (once per CI run)
#   windows_build TARGET...           the same in build-windows/ with MinGW-w64
#                                     (all targets when none is named), and a
#                                     Wine prefix there to run what it makes
#   expect_sample BINARY              what BINARY makes of the sample...
#   converts_sample COMMAND...        ...which COMMAND must make too
#   cross_corpus FOLDER               the inputs two builds must convert alike,
#                                     listed in FOLDER/list.txt
#   readme_fits FOLDER MANUAL         the README.md of the unpacked download
#                                     FOLDER names what it holds and MANUAL
set -euo pipefail
cd "$(dirname "$0")/.."

check_name=$(basename "$0")
scratch=$(mktemp -d)
# Some checks run the tool as an unprivileged user, who must reach it there.
chmod 755 "$scratch"
exit_commands=()
at_exit() { exit_commands+=("$1"); }
ended() {
  local command
  for command in "${exit_commands[@]}"; do eval "$command"; done
  rm -rf "$scratch"
}
trap ended EXIT

fail() {
  echo "$check_name: $*" >&2
  exit 1
}

needed=()
needs_command() {
  command -v "$1" >/dev/null || needed+=("${@:2}")
}
needs_file() {
  compgen -G "$1" >/dev/null || needed+=("${@:2}")
}
install_needed() {
  if [ ${#needed[@]} -gt 0 ]; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${needed[@]}"
  fi
  needed=()
}

native_build() {
  [ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
  cmake --build build -j ${1:+--target "$@"} >/dev/null
}

windows_build() {
  [ -f build-windows/CMakeCache.txt ] ||
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-windows -j ${1:+--target "$@"} >/dev/null
  export WINEDEBUG=-all WINEPREFIX="$PWD/build-windows/wine"
  # Wine turns the Unix arguments and file names into Windows' wide ones by
  # the locale's character set; UTF-8 carries every name.
  export LC_ALL=C.UTF-8
  # Wine's server would outlive the script by a few seconds.
  at_exit 'wineserver -k >/dev/null 2>&1 || true'
  # One server for the whole check, started before anything of Wine runs
  # (a server already running is not made to stay): between two of the
  # suite's runs it would otherwise be ending as the next run starts, and
  # that run could fail to start at all (status 1, no output), the tool
  # never reached.
  { wineserver -k && wineserver -w; } >/dev/null 2>&1 || true
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 || true
  wineboot --init >/dev/null 2>&1 || true
}

expect_sample() {
  "$1" samples/kd57-181c.wav "$scratch/expected.wav" >"$scratch/expected.txt"
}

# Windows' console ends its lines with CR LF, which are compared as LF.
converts_sample() {
  rm -f "$scratch/out.wav"
  "$@" samples/kd57-181c.wav "$scratch/out.wav" | tr -d '\r' >"$scratch/out.txt"
  cmp -s "$scratch/out.wav" "$scratch/expected.wav" || fail "$* converts the sample differently"
  cmp -s "$scratch/out.txt" "$scratch/expected.txt" || fail "$* prints other lines for the sample"
}

# The fuzz seeds, the corpus a fuzz run has grown (where present) and 3,000
# inputs drawn from a fixed seed; needs build/make_recordings.
cross_corpus() {
  rm -rf "$1"
  mkdir -p "$1/inputs"
  build/make_recordings corpus "$1/inputs" 3000 20261223
  if [ -d build-fuzz/corpus ]; then find build-fuzz/corpus -type f -exec cp -t "$1/inputs" {} +; fi
  find "$PWD/$1/inputs" -type f | sort >"$1/list.txt"
}

# The README of an unpacked download, against the download: its table of
# contents names every file there and nothing else, it links no file that is
# not there, it tells the way to the manual given (`man ./morventa.1`,
# `morventa.html`), and its exit statuses are the project README's.
readme_fits() {
  local readme=$1/README.md named held target line
  [ -f "$readme" ] || fail "$1 holds no README.md"
  # shellcheck disable=SC2016 # the backquotes are the README's
  named=$(sed -n '/^## In this archive/,/^## /s/^| `\([^`]*\)` |.*/\1/p' "$readme" | LC_ALL=C sort)
  held=$(cd "$1" && LC_ALL=C ls -A)
  [ "$named" = "$held" ] || fail "$readme names ${named//$'\n'/ }; the download holds ${held//$'\n'/ }"
  while IFS= read -r target; do
    [[ $target == https://* ]] || [ -e "$1/$target" ] || fail "$readme links $target, which the download lacks"
  done < <(grep -o '](\([^)]*\))' "$readme" | sed 's/^](//; s/)$//')
  ! grep -q 'docs/' "$readme" || fail "$readme names docs/, which the download lacks"
  grep -qF "$2" "$readme" || fail "$readme does not say $2"
  ! grep -q 'man morventa' "$readme" || fail "$readme says man morventa, which finds no page where it was unpacked"
  while IFS= read -r line; do
    grep -qxF "$line" "$readme" || fail "$readme lacks the README's status line: $line"
  done < <(sed -n '/^| Status | Meaning |$/,/^$/p' README.md | grep '^|')
}
