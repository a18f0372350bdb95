# A sysop's day with the built program, run by sysopday_test on a virtual X server with
# a window manager: the program is worked with real keys and the mouse while a second
# process posts into the same areas as the BBS would. Every step waits for what it must
# produce (a window, a bit on disk, the program's end) within a bound, and a step that
# does not answer in time ends the day with "hung: STEP" in $STATUS.
#
# Environment: TOOLS (the build directory), BBS, TVREDIT_CONFIG_DIR, STATUS, WORK.
set -u
unset QT_QPA_PLATFORM
BOUND=${BOUND:-30}
T="$TOOLS/tvmsg --bbs $BBS"
step=start
say() { step=$1; echo "step: $1" >> "$STATUS"; }
hung() {
    echo "hung: $step${1:+ ($1)}" >> "$STATUS"
    import -window root "$WORK/hung.png" 2>/dev/null
    exit 1
}
# Polls a command until it succeeds, within the bound.
await() {
    local until=$((SECONDS + BOUND))
    until eval "$1" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || hung "$1"
        sleep 0.1
    done
}
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
have_window() { [ -n "$(window "$1")" ]; }
focus() { await "have_window '$1'"; xdotool windowactivate --sync "$(window "$1")" 2>/dev/null || xdotool windowfocus --sync "$(window "$1")"; }
flags() { $T flag LOCAL "$1"; }
deleted() { $T list LOCAL | grep -Eq "^ *$1  D"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
settings() { for k in $($TOOLS/tvprf TVREDSYS.INI list Settings); do echo "$k=$($TOOLS/tvprf TVREDSYS.INI get Settings "$k")"; done; }
geometry() { xdotool getwindowgeometry "$(window "$1")" | grep -v '^Window'; }

# The server picks a free display itself and names it on a descriptor: several days run
# at once (ctest -j) never share, or fight over, one display.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null' EXIT
await "[ -s '$WORK/display' ]"
export DISPLAY=:$(head -1 "$WORK/display")
await "xdotool getdisplaygeometry"
openbox >/dev/null 2>&1 &
$TOOLS/tvprf TVREDSYS.INI set Settings SystemPath "$BBS/" || hung "tvprf"

say "first start"
$TOOLS/tvredit > "$WORK/run1.log" 2>&1 &
pid=$!
await "have_window '^TavraED - LOCAL'"
await "have_window '^TavraED Areas'"

# The BBS's side: posts into the area being read and into the netmail area meanwhile.
(
    for i in $(seq 1 16); do
        area=LOCAL; [ $((i % 2)) = 0 ] && area=NETMAIL
        echo "line $i" | $T post $area --subj "writer-$i" >/dev/null 2>>"$WORK/writer.err"
        echo "$? $area writer-$i" >> "$WORK/writer.log"
        sleep 0.3
    done
    touch "$WORK/writer.done"
) &

say "read on with the arrow key"
focus '^TavraED - LOCAL'
for n in 2 3 4; do
    xdotool key Right
    await "flags $n | grep -qw read"
done

say "private on"
xdotool key ctrl+p
await "flags 4 | grep -qw private"

say "show kludge lines (a setting)"
focus '^TavraED - LOCAL'
xdotool key ctrl+k

say "reply with quote"
focus '^TavraED - LOCAL'
xdotool key ctrl+q
focus '^TavraED Editor - LOCAL'
# The text field is the editor's wide part below the header fields.
eval "$(xdotool getwindowgeometry --shell "$(window '^TavraED Editor - LOCAL')")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1
xdotool type --delay 20 "sysop day reply"
xdotool key F2
await "grep -q 'sysop day reply' '$BBS/Message_Bases/LOCAL.TEXT'"
await "! have_window '^TavraED Editor - LOCAL'"

say "move the message list"
focus '^TavraED Messages - LOCAL'
geometry '^TavraED Messages - LOCAL' > "$WORK/geometry0"
xdotool windowmove "$(window '^TavraED Messages - LOCAL')" 300 180
await "! geometry '^TavraED Messages - LOCAL' | cmp -s - '$WORK/geometry0'"
geometry '^TavraED Messages - LOCAL' > "$WORK/geometry1"

say "close"
focus '^TavraED - LOCAL'
xdotool key F3
await "ended $pid"
wait $pid
echo "exit $?" >> "$WORK/run1.log"
settings > "$WORK/settings1"

say "the writer ends"
await "[ -e '$WORK/writer.done' ]"

say "start again"
$TOOLS/tvredit > "$WORK/run2.log" 2>&1 &
pid=$!
await "have_window '^TavraED Messages - LOCAL'"
await "have_window '^TavraED - LOCAL'"
await "geometry '^TavraED Messages - LOCAL' | cmp -s - '$WORK/geometry1'"

say "close again"
focus '^TavraED - LOCAL'
xdotool key F3
await "ended $pid"
wait $pid
echo "exit $?" >> "$WORK/run2.log"
settings > "$WORK/settings2"
echo "done" >> "$STATUS"
