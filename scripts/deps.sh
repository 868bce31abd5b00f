# Installs the Debian packages that building and testing need, once.
# Sourced by the run, test and bench scripts.

# The network-port tests serve a pty with ser2net and run python3-serial's
# RFC 2217 server (scripts/rfc2217-test-server, under /usr/bin/python3);
# the network benchmark sets socat against the link on the same path.
VARNOLINK_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev libgtest-dev libgmock-dev fonts-arphic-uming
    clang-format python3 dpkg-dev ser2net python3-serial socat
    xvfb xdotool x11-utils imagemagick dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    desktop-file-utils appstream locales lintian)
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
# VARNOLINK_PACKAGES.
varnolink_install_deps() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${VARNOLINK_PACKAGES[@]}")
    local missing=()
    local p
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# varnolink_build PRESET [extra cmake args...] [-- targets...]: configures
# and builds one of the configurations in CMakePresets.json (its build folder
# is build/PRESET, build/wine/cross for mingw-w64), by default every target.
varnolink_build() {
    local preset=$1
    shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift && targets=("$@")
    (
        cd "$VARNOLINK_ROOT"
        cmake --preset "$preset" "${args[@]}" >/dev/null
        if [ ${#targets[@]} -gt 0 ]; then
            cmake --build --preset "$preset" -j"$(nproc)" --target "${targets[@]}"
        else
            cmake --build --preset "$preset" -j"$(nproc)"
        fi
    )
}
