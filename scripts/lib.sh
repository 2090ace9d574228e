# shellcheck shell=bash
# Shell functions the scripts share; sourced, never run:
#   . "$(dirname "$0")/lib.sh"
# Nothing here changes the caller's options (set -e/-u/-o pipefail stay as the script set them).

# Debian's interpreter, not whichever python3 comes first on PATH: scripts/setup installs the
# modules the tools need (python3-pil) for that one.
python3_bin=/usr/bin/python3
[ -x "$python3_bin" ] || python3_bin=python3

# reexec_without_aslr ARGS...: runs this script again under `setarch -R` (no address-space
# randomisation), unless it already runs so or setarch refuses; the personality is inherited by all
# that the script starts. Wine's loader here maps the shared user data page only after the C
# library has set up its heap, which with randomisation can sit over that page (scripts/wine-run
# tells the whole story). Call it first thing, with the script's own arguments: "$@".
reexec_without_aslr() {
  if ! (( 0x$(cat /proc/self/personality 2>/dev/null || echo 0) & 0x0040000 )) &&
    setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R "$0" "$@"
  fi
}

# job_count [DEFAULT]: the build and test parallelism, JOBS if set, else DEFAULT, else nproc.
# shellcheck disable=SC2120  # DEFAULT is optional; most callers pass none
job_count() {
  echo "${JOBS:-${1:-$(nproc)}}"
}

# start_xvfb [XVFB_OPTION...]: starts a private Xvfb with -nolisten tcp and the given options (e.g.
# -screen 0 1024x768x24) on a display number Xvfb picks itself: with -displayfd it takes the lowest
# number whose socket it can bind (so two runs on one machine never race for a number) and writes
# that number to us once it accepts connections. QUORVEL_DISPLAYS=FIRST-LAST confines it to that
# range (for a machine whose display numbers are shared out among several users): each number is
# asked for in turn, and Xvfb refuses one that is taken. Sets display and xvfb_pid and exports
# DISPLAY. Fails, with display and xvfb_pid empty, when Xvfb does not come up within 10 s or no
# number of the range is free; the caller says so in its own words.
start_xvfb() {
  local numbers=("") n pipe_dir fd read_status
  if [[ ${QUORVEL_DISPLAYS:-} =~ ^([0-9]+)-([0-9]+)$ ]]; then
    mapfile -t numbers < <(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
  fi
  display=
  xvfb_pid=
  for n in "${numbers[@]}"; do
    pipe_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xvfb.XXXXXX") || return 1
    mkfifo -m 600 "$pipe_dir/display" || { rm -rf "$pipe_dir"; return 1; }
    # Opening the pipe waits for the other end on both sides; should Xvfb not start at all, its
    # end closes unwritten and the read below sees the end of the file at once.
    Xvfb ${n:+":$n"} -displayfd 3 -nolisten tcp "$@" 3>"$pipe_dir/display" </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    exec {fd}<"$pipe_dir/display"
    rm -rf "$pipe_dir"
    read_status=0
    read -t 10 -r display <&"$fd" || read_status=$?
    exec {fd}<&-
    if [[ $display =~ ^[0-9]+$ ]]; then
      export DISPLAY=":$display"
      return 0
    fi
    display=
    if [ "$read_status" -gt 128 ]; then  # running, yet not serving after 10 s
      stop_xvfb
      return 1
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  return 1
}

# stop_xvfb: ends the Xvfb that start_xvfb started (by its pid), if any, and gives it 5 s to go
# (it removes its socket and lock file as it ends).
stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  xvfb_pid=
}

# stop_wineserver PREFIX: ends the prefix's wine server (and so every Wine process in it) and waits
# for it to go, as wineserver -k does, bounded at 60 s; quiet, and never fails.
stop_wineserver() {
  WINEPREFIX=$1 timeout 60 wineserver -k >/dev/null 2>&1 || true
}
