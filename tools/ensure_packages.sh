# Sourced by the set-up commands. Each need names how to find a tool or library and the Debian
# package that provides it; a need met by anything on the machine (whatever installed it) counts
# as met. ensure_needs then installs what is missing with apt-get when run as root on Debian, and
# otherwise names it with the command that would install it, and stops.
#
#   need_command NAME PACKAGE      met when `command -v NAME` finds it
#   need_pkgconfig MODULE PACKAGE  met when pkg-config knows MODULE
#   leave_out_without_needs WHAT   for an optional phase: ends it with success (failure under
#                                  CI=true), saying that WHAT were left out, when something is
#                                  missing and cannot be installed
#   ensure_needs

missing_packages=()
missing_what=()

note_missing() { # what, package
  missing_what+=("$1")
  [[ " ${missing_packages[*]} " == *" $2 "* ]] || missing_packages+=("$2")
}

need_command() {
  command -v "$1" >/dev/null 2>&1 || note_missing "command $1" "$2"
}

need_pkgconfig() {
  if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "$1"; then return 0; fi
  note_missing "library $1 (pkg-config)" "$2"
}

# Without what they need and without root to install it, the tests of an optional phase are left
# out: says so and ends the command with success, so that the rest of the suite still counts; and
# writes why into the file PLOVRIX_LEFT_OUT names, if any (tools/test.sh sums the phases up from
# it). Under CI=true, where the tests run as root and install what they need, a phase left out
# ends the command with failure instead.
leave_out_without_needs() { # what
  if [ ${#missing_packages[@]} -gt 0 ] && { [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; }; then
    local why="${missing_packages[*]} not installed, and only root may install them"
    echo "$1 left out: $why."
    [ -z "${PLOVRIX_LEFT_OUT:-}" ] || echo "$why" >"$PLOVRIX_LEFT_OUT"
    if [ "${CI:-}" = true ]; then
      echo "Under CI=true no tests may be left out." >&2
      exit 1
    fi
    exit 0
  fi
}

ensure_needs() {
  [ ${#missing_packages[@]} -eq 0 ] && return 0
  local listed
  listed=$(printf ', %s' "${missing_what[@]}")
  echo "Missing: ${listed:2}" >&2
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing (Debian packages): ${missing_packages[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing_packages[@]}" >/dev/null
    missing_packages=() missing_what=()
    return 0
  fi
  echo "Install them, for example on Debian or Ubuntu with:" >&2
  echo "  sudo apt-get install ${missing_packages[*]}" >&2
  exit 1
}
