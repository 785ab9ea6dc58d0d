# Sourced by the set-up and CI scripts.
# install_missing_packages [--no-recommends] PACKAGE...
# Installs those of the Debian packages that are not installed yet (apt-get,
# with sudo when not root); a name ending in :i386 adds the i386 architecture
# first. Returns apt-get's status.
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
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
