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
deleted() { $T list LOCAL | grep -Eq "^ *$1 D"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
settings() { for k in $($TOOLS/tvprf TVREDSYS.INI list Settings); do echo "$k=$($TOOLS/tvprf TVREDSYS.INI get Settings "$k")"; done; }
geometry() { xdotool getwindowgeometry "$(window "$1")" | grep -v '^Window'; }

# The server picks a free display itself and names it on a descriptor: several days run
# at once (ctest -j) never share, or fight over, one display. It must not reset when its
# last client goes: the polls below come and go, and a program connecting during a reset
# loses its connection.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null' EXIT
await "[ -s '$WORK/display' ]"
export DISPLAY=:$(head -1 "$WORK/display")
await "xdotool getdisplaygeometry"
openbox >/dev/null 2>&1 &
$TOOLS/tvprf TVREDSYS.INI set Settings SystemPath "$BBS/" || hung "tvprf"

# Pointer clicks at a place within a window (its own coordinates); a fraction of its
# size when given as N%.
at() {
    local w=$1 x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$w")"
    case $x in *%) x=$((WIDTH * ${x%\%} / 100)) ;; -*) x=$((WIDTH + x)) ;; esac
    case $y in *%) y=$((HEIGHT * ${y%\%} / 100)) ;; -*) y=$((HEIGHT + y)) ;; esac
    xdotool mousemove --window "$w" "$x" "$y"
}
# The colour of one point of a window as the screen shows it.
pixel() { import -window "$1" -crop "1x1+$2+$3" txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-Fa-f]*'; }
# The question dialogs put the focus on Cancel, so that Return never deletes or moves:
# OK, at their bottom left, is pressed with the mouse.
answer_ok() {
    focus "$1"
    at "$(window "$1")" 16% 82% && xdotool click 1
    await "! have_window '$1'"
}
type_text() { xdotool type --delay 15 "$1"; }

say "first start"
$TOOLS/tvredit > "$WORK/run1.log" 2>&1 &
pid=$!
await "have_window '^TavraED - LOCAL'"
await "have_window '^TavraED Areas'"

# The BBS's side: posts into the area being read and into the netmail area meanwhile,
# until the sysop ends the program.
(
    i=0
    while [ ! -e "$WORK/closing" ] && [ $i -lt 60 ]; do
        i=$((i + 1))
        area=LOCAL; [ $((i % 2)) = 0 ] && area=NETMAIL
        echo "line $i" | $T post $area --subj "writer-$i" >/dev/null 2>>"$WORK/writer.err"
        echo "$? $area writer-$i" >> "$WORK/writer.log"
        sleep 0.4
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
# The editor opens in the recipient's name; the text is its wide part below the fields.
at "$(window '^TavraED Editor - LOCAL')" 50% 75% && xdotool click 1
type_text "sysop day reply"
xdotool key F2
await "grep -q 'sysop day reply' '$BBS/Message_Bases/LOCAL.TEXT'"
await "! have_window '^TavraED Editor - LOCAL'"

say "delete the message before"
focus '^TavraED - LOCAL'
xdotool key Left
xdotool key Delete
await "have_window '^Delete messages'"
answer_ok '^Delete messages'
await "deleted 3"

say "undelete it from its status icon"
# The deletion state is the first of the status icons at the reader's top right; a
# double click opens the menu of its flags with the deletion states open. Undeleting
# twice changes nothing, so a menu that came late is simply opened again.
until=$((SECONDS + BOUND))
while deleted 3; do
    [ $SECONDS -lt $until ] || hung "the deletion menu"
    focus '^TavraED - LOCAL'
    at "$(window '^TavraED - LOCAL')" -206 69 && xdotool click --repeat 2 --delay 80 1
    sleep 0.5
    xdotool key n
    sleep 0.3
done

say "forward"
focus '^TavraED - LOCAL'
xdotool key ctrl+f
focus '^TavraED Editor - LOCAL'
type_text "Gerd Fuchs"
xdotool key Tab Tab
type_text "sysop day forward"
xdotool key F2
await "$T list LOCAL | grep -q 'sysop day forward'"
await "! have_window '^TavraED Editor - LOCAL'"

say "netmail to a point"
focus '^TavraED - LOCAL'
xdotool key F6
focus '^TavraED Areas'
xdotool key Home Down Return
await "have_window '^TavraED - NETMAIL'"
focus '^TavraED - NETMAIL'
xdotool key ctrl+n
focus '^TavraED Editor - NETMAIL'
type_text "Jan Punkt"
xdotool key Tab
type_text "418.7"
xdotool key Tab
type_text "sysop day netmail"
at "$(window '^TavraED Editor - NETMAIL')" 50% 75% && xdotool click 1
type_text "to the point"
xdotool key F2
await "$T list NETMAIL | grep -q 'sysop day netmail'"
await "! have_window '^TavraED Editor - NETMAIL'"

say "back to the area"
focus '^TavraED - NETMAIL'
xdotool key F6
focus '^TavraED Areas'
xdotool key Home Return
await "have_window '^TavraED - LOCAL'"
await "have_window '^TavraED Messages - LOCAL'"

say "move a set"
# Messages 6 and 7: the cursor to 6 from the top, the selection stretched to 7; the
# list's pop-up menu is opened on a selected record, so that it acts on the set.
focus '^TavraED Messages - LOCAL'
list=$(window '^TavraED Messages - LOCAL')
row() { echo $((25 + ($1 - 1) * 16)); }
xdotool key Home Down Down Down Down Down shift+Down
# A selected record is drawn in the selection colour across its subject's column; its
# end, right of the subject, is background whatever the text.
await "[ \"\$(pixel $list 198 $(row 7))\" != \"\$(pixel $list 198 $(row 9))\" ]"
selected=$(pixel "$list" 198 "$(row 7)")
echo "selection colour $selected" >> "$WORK/run1.log"
at "$list" 100 "$(row 7)" && xdotool click 3
# The menu's window has no name to wait for; the check after it names this step when a
# menu that came too late let the key go to the list.
sleep 1
xdotool key m
# The choice of the target area takes the list's place, its first area under the cursor.
await "[ \"\$(pixel $list 60 24)\" = '$selected' ]"
xdotool key Down Down Return
await "have_window '^Move messages'"
answer_ok '^Move messages'
await "deleted 6 && deleted 7"
await "[ \$($T list PRIVATE | wc -l) = 2 ]"

say "move the message list"
focus '^TavraED Messages - LOCAL'
geometry '^TavraED Messages - LOCAL' > "$WORK/geometry0"
xdotool windowmove "$(window '^TavraED Messages - LOCAL')" 300 180
await "! geometry '^TavraED Messages - LOCAL' | cmp -s - '$WORK/geometry0'"
geometry '^TavraED Messages - LOCAL' > "$WORK/geometry1"

say "close"
touch "$WORK/closing"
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
