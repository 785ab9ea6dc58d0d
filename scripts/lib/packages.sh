# Sourced by the set-up and CI scripts.
# install_missing_packages [--no-recommends] PACKAGE...
# Installs those of the Debian packages that are not installed yet (apt-get,
# with sudo when not root); a name ending in :i386 adds the i386 architecture
# first. Returns apt-get's status. Without root and without sudo it names the
# missing packages and returns 1.
install_missing_packages() {
  local options=() missing=() p
  if [ "${1:-}" = --no-recommends ]; then
    options+=(--no-install-recommends)
    shift
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "packages: these Debian packages are missing: ${missing[*]}" >&2
      echo "packages: installing them needs root and there is no sudo: run this script as root, or have" >&2
      echo "packages: them installed (apt-get install ${missing[*]}) and run it again" >&2
      return 1
    fi
    sudo_cmd="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
