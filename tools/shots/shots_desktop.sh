# What the window's picture scripts share, sourced by them with their name in
# `shots` and inside a Wine session (tools/wine_env.sh): xdotool, which
# presses the keys as a person would (installed here when missing, as
# root), `reg` for the session's prefix, and a Wine desktop of the screen's
# own size (VELMOR_SCREEN, as tools/with_display.sh takes it): Wine sees
# Xvfb's screen as 1024x768 whatever its size.  `leave_desktop` puts the
# prefix back as it was; each script calls it on its way out.
if ! command -v xdotool >/dev/null; then
    [ "$(id -u)" = 0 ] || { echo "$shots: needs xdotool: apt-get install xdotool" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xdotool >/dev/null
fi
run_dir=$VELMOR_WINE_RUN_DIR
drive_c=$("$(dirname "${BASH_SOURCE[0]}")/../wine_env.sh" prefix "$run_dir")/drive_c
reg() {
    "$(dirname "${BASH_SOURCE[0]}")/../wine_env.sh" run "$run_dir" "$drive_c/windows/system32/reg.exe" "$@" >/dev/null
}
leave_desktop() {
    reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f
}
screen=${VELMOR_SCREEN:-1280x1024x24}
reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shots /f
reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shots /d "${screen%x*}" /f
