# What every script shares: the repository's root, the Debian packages that
# building, running and testing need (installed once), the builds, and the
# stages' notes and times. Every script opens with
#   set -euo pipefail   (test-checks: set -uo pipefail, it goes on after a fault)
#   source "$(dirname "$0")/deps.sh"

# The repository's root, found from this file's place.
VARNOLINK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and starting the program needs (./scripts/run): the
# compiler and CMake, Qt, and the font of the Chinese texts.
VARNOLINK_RUN_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev fonts-arphic-uming)
# What the test command adds: GoogleTest, the format check, the Debian
# package's tools and lintian, the desktop stage's X server, X input,
# accessibility bus and validators, and the locales for the translated-error
# test.
# The network-port tests serve a pty with ser2net and run python3-serial's
# RFC 2217 server (scripts/rfc2217-test-server, under /usr/bin/python3);
# the network benchmark sets socat against the link on the same path.
VARNOLINK_TEST_PACKAGES=(libgtest-dev libgmock-dev clang-format python3 dpkg-dev ser2net python3-serial socat
    xvfb xdotool x11-utils imagemagick dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    desktop-file-utils appstream locales lintian)
VARNOLINK_PACKAGES=("${VARNOLINK_RUN_PACKAGES[@]}" "${VARNOLINK_TEST_PACKAGES[@]}")
# The Windows cross-build and its tests under Wine (scripts/test-wine); Wine's
# own fonts draw the caption's buttons, the Ming face the dialogs.
# The Windows icon is rendered from the SVG with rsvg-convert and joined
# with icotool; the installer is made with makensis (scripts/package-windows)
# and its installed program is started on Xvfb, found with xdotool and its
# window's icon read with xprop (scripts/test-wine-package). The end-to-end run
# reads controls back through the clipboard with xclip and saves screenshots
# with xwd (x11-apps) and netpbm. The network-port tests reach ser2net and
# python3-serial's RFC 2217 server, run on the host (wine_stage_network).
VARNOLINK_WINE_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine fonts-arphic-uming
    socat librsvg2-bin icoutils nsis xvfb xdotool x11-utils x11-apps xclip netpbm python3 ser2net python3-serial)

# varnolink_install_deps [packages...]: the packages given, by default
# VARNOLINK_PACKAGES. Says what it installs and shows apt's progress; waits
# for another apt on this machine to finish rather than failing.
varnolink_install_deps() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${VARNOLINK_PACKAGES[@]}")
    local missing=()
    local p
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing ${#missing[@]} package$([ ${#missing[@]} -eq 1 ] || echo s): ${missing[*]} (and what they depend on)"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "updating the package lists (apt-get update)"
    $sudo apt-get -q -o DPkg::Lock::Timeout=900 update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=900 install -y \
        --no-install-recommends "${missing[@]}"
}

# A stage's failures, for the test command's closing list: one line each,
# what failed and, where known, the names of its failed tests. The test
# command gives each stage a file in VARNOLINK_FAILURES; a stage run alone
# notes nothing.
varnolink_note_failure() {
    if [ -n "${VARNOLINK_FAILURES:-}" ]; then
        printf '%s\n' "$*" >>"$VARNOLINK_FAILURES"
    fi
    return 0
}

# varnolink_took WHAT START: how long WHAT (a stage, or a part of one) has
# taken since START, a time from date +%s, in the one wording of every
# stage's time: "== WHAT: N s".
varnolink_took() {
    echo "== $1: $(($(date +%s) - $2)) s"
}

# varnolink_ctest WHAT BUILD COMMAND...: runs COMMAND (a ctest run over the
# build folder BUILD); when it fails, notes WHAT with the tests ctest lists
# as failed in this run, or says that none ran to a failure.
varnolink_ctest() {
    local what=$1 dir=$2
    shift 2
    local list="$dir/Testing/Temporary/LastTestsFailed.log"
    rm -f "$list"
    "$@" && return 0
    if [ -s "$list" ]; then
        varnolink_note_failure "$what: $(cut -d: -f2- "$list" | paste -sd' ')"
    else
        varnolink_note_failure "$what: ctest failed with no test failed (see its output above)"
    fi
    return 1
}

# varnolink_build PRESET [extra cmake args...] [-- targets...]: configures
# and builds one of the configurations in CMakePresets.json (its build folder
# is build/PRESET, build/wine/cross for mingw-w64), by default every target,
# with VARNOLINK_JOBS parallel jobs (by default one a core).
varnolink_build() {
    local preset=$1
    shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift && targets=("$@")
    (
        cd "$VARNOLINK_ROOT" || exit
        # Chained, so that a failed step fails the build also where the
        # caller tests it (set -e does not apply there).
        cmake --preset "$preset" "${args[@]}" >/dev/null || exit
        if [ ${#targets[@]} -gt 0 ]; then
            cmake --build --preset "$preset" -j"${VARNOLINK_JOBS:-$(nproc)}" --target "${targets[@]}"
        else
            cmake --build --preset "$preset" -j"${VARNOLINK_JOBS:-$(nproc)}"
        fi
    )
}
