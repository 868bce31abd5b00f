# Sourced by scripts/test-wine and scripts/bench-wine: a Wine prefix whose
# COM ports are host pseudo-terminals, a wrapper that runs programs in it,
# and an X display of its own for programs with windows.
#   COM1 <-> COM2 and COM12 <-> COM13, each pair joined by a socat process;
#   COM3, a pty that socat loops back to itself, for the real-port tests;
#   COM5, a pty whose peer (ptys/com5peer) the end-to-end run holds;
#   every other COM number up to 255 is linked to /dev/null,
# so that nothing run in the prefix can reach a serial device of this
# machine (Wine would otherwise give COM numbers to the host's /dev/ttyS*).
#
# wine_stage_env BUILD: the prefix is BUILD/prefix; exports Wine's settings
#   and sets wine_build. Then:
# wine_stage_runner: writes BUILD/wine-run (sets runner), which runs a
#   program in the prefix, on VARNOLINK_WINE_DISPLAY when that is set.
# wine_stage_xvfb: starts Xvfb (sets wine_display).
# wine_stage_ports: makes the prefix afresh, starts the socat pairs, links
#   the COM ports and checks every link; starts the prefix's wineserver.
# wine_stage_cleanup: ends the wineserver and what the stage started (for
#   trap ... EXIT).

wine_stage_env() {
    wine_build=$1
    mkdir -p "$wine_build"
    export WINEPREFIX="$wine_build/prefix"
    export WINEDEBUG=-all
    # No Mono or Gecko install prompts; no display needed.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    wine_socat_pids=()
    wine_xvfb_pid=
}

wine_stage_runner() {
    runner="$wine_build/wine-run"
    cat >"$runner" <<RUNNER
#!/bin/sh
export WINEPREFIX="$WINEPREFIX" WINEDEBUG=\${VARNOLINK_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
# The display that windows go to, when the stage gives one.
if [ -n "\${VARNOLINK_WINE_DISPLAY:-}" ]; then
    export DISPLAY="\$VARNOLINK_WINE_DISPLAY"
else
    unset DISPLAY
fi
exec wine "\$@"
RUNNER
    chmod +x "$runner"
}

wine_stage_cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    local pid
    for pid in "${wine_socat_pids[@]}" $wine_xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
}

# Xvfb picks a free display number and writes it once it accepts
# connections.
wine_stage_xvfb() {
    local display_number
    rm -f "$wine_build/display"
    mkfifo "$wine_build/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$wine_build/display" >"$wine_build/xvfb.log" 2>&1 &
    wine_xvfb_pid=$!
    read -r -t 30 display_number <"$wine_build/display" || {
        echo "Xvfb did not start" >&2
        return 1
    }
    wine_display=":$display_number"
}

wine_stage_ports() {
    local ptys="$wine_build/ptys" reg="$wine_build/ports.reg" link n target
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$ptys"
    mkdir -p "$ptys"
    wine_stage_pair com1 com2
    wine_stage_pair com12 com13
    wine_stage_pair com5 com5peer
    socat pty,raw,echo=0,link="$ptys/com3" pipe >>"$wine_build/socat.log" 2>&1 &
    wine_socat_pids+=($!)
    for link in com1 com2 com3 com5 com5peer com12 com13; do
        for _ in $(seq 100); do [ -e "$ptys/$link" ] && break; sleep 0.1; done
        [ -e "$ptys/$link" ] || {
            echo "socat made no pty $link" >&2
            return 1
        }
    done
    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
        for n in $(seq 1 255); do
            case $n in
            1 | 2 | 3 | 5 | 12 | 13) printf '"COM%d"="%s/com%d"\n' "$n" "$ptys" "$n" ;;
            *) printf '"COM%d"="/dev/null"\n' "$n" ;;
            esac
        done
    } >"$reg"
    # Windows are not handed to a window manager: there is none on the
    # stage's display, and Wine would wait for one each time a window is
    # hidden.
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' >>"$reg"
    # A program that crashes ends at once with its backtrace on stderr,
    # instead of waiting on the crash dialog until ctest's time bound.
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' >>"$reg"
    wine wineboot --init >"$wine_build/wineboot.log" 2>&1
    wine regedit /S "$reg" >>"$wine_build/wineboot.log" 2>&1
    wine_stage_font_links >>"$wine_build/wineboot.log" 2>&1
    wineserver -w >/dev/null 2>&1
    # The ports are linked anew at the next start from the registry.
    rm -f "$WINEPREFIX"/dosdevices/com*
    # One wineserver for the whole stage; its output and that of the services
    # Wine starts go to the log, not to the pipe of whoever runs the stage.
    wineserver -p >>"$wine_build/wineboot.log" 2>&1
    # The session's first program starts its desktop, which keeps the
    # display it found: given none, no later program gets a window.
    if [ -n "${wine_display:-}" ]; then
        DISPLAY="$wine_display" wine cmd /c exit >>"$wine_build/wineboot.log" 2>&1
    else
        wine cmd /c exit >>"$wine_build/wineboot.log" 2>&1
    fi
    for n in $(seq 1 255); do
        target=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
        case $n in
        1 | 2 | 3 | 5 | 12 | 13) [ "$target" = "$ptys/com$n" ] && continue ;;
        *) [ "$target" = "/dev/null" ] && continue ;;
        esac
        echo "com$n links to '$target', not to a stage pty: refusing to run" >&2
        return 1
    done
}

# wine_stage_font_links: Wine's own user-interface faces (Tahoma for the
# message boxes, menus and captions, the dialog shell faces) have no Chinese
# glyphs; linked to the free Ming face, the boxes' Chinese texts, the About
# item and the About box's caption show instead of boxes. The installer
# sets the same links when it finds itself under Wine.
wine_stage_font_links() {
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' face
    for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
        wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d 'uming.ttc,AR PL UMing TW' /f
    done
}

# wine_stage_pair A B: two ptys joined by socat, linked as ptys/A and ptys/B.
wine_stage_pair() {
    socat pty,raw,echo=0,link="$wine_build/ptys/$1" pty,raw,echo=0,link="$wine_build/ptys/$2" \
        >>"$wine_build/socat.log" 2>&1 &
    wine_socat_pids+=($!)
}

# wine_stage_network: the servers of the network-port tests, on 127.0.0.1
# only: ser2net in front of ptys that socat loops back through cat (raw
# TCP and RFC 2217), and python3-serial's RFC 2217 server over its loop
# port (modem lines). Sets wine_network to the variables that name their
# ports; the servers end with wine_stage_cleanup.
wine_stage_network() {
    local net="$wine_build/net" raw tel loop n
    rm -rf "$net"
    mkdir -p "$net"
    # One looped pty per accepter: ser2net serves a device to one
    # connection at a time, and takes a moment to let it go.
    for n in raw tel; do
        socat PTY,raw,echo=0,link="$net/$n.tty" EXEC:cat >"$net/socat-$n.log" 2>&1 &
        wine_socat_pids+=($!)
    done
    for ((n = 0; n < 1000; n++)); do
        [ -e "$net/raw.tty" ] && [ -e "$net/tel.tty" ] && break
        sleep 0.01
    done
    read -r raw tel < <(/usr/bin/python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
    cat >"$net/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$net/raw.tty,115200n81,local
connection: &tel
  accepter: telnet(rfc2217),tcp,127.0.0.1,$tel
  connector: serialdev,$net/tel.tty,115200n81,local
YAML
    ser2net -n -d -c "$net/ser2net.yaml" -P "$net/ser2net.pid" >"$net/ser2net.log" 2>&1 &
    wine_socat_pids+=($!)
    # The test server prints its port once it listens.
    /usr/bin/python3 "$VARNOLINK_ROOT/scripts/rfc2217-test-server" --until-killed >"$net/loop.port" \
        2>"$net/loop.log" </dev/null &
    wine_socat_pids+=($!)
    for ((n = 0; n < 2000; n++)); do
        loop=$(head -n 1 "$net/loop.port" 2>/dev/null || true)
        [ -n "$loop" ] && grep -q "0100007F:$(printf %04X "$raw") 00000000:0000 0A" /proc/net/tcp &&
            grep -q "0100007F:$(printf %04X "$tel") 00000000:0000 0A" /proc/net/tcp && break
        sleep 0.01
    done
    [ -n "$loop" ] || { echo "the RFC 2217 test server did not start: $(cat "$net/loop.log")" >&2; return 1; }
    wine_network=(VARNOLINK_WINE_NET_RAW="$raw" VARNOLINK_WINE_NET_RFC2217="$tel" VARNOLINK_WINE_NET_LOOP="$loop")
}
