/*
 * Translates key codes between the toolkit and the system, in both directions, by a linear search
 * of one constant table. A code without an entry gives 0, which callers must take as no
 * counterpart.
 */
#include "pm/display/keys.h"

#include "pm/win/pmwin.h"

#include <qnamespace.h>

namespace pm {
namespace {

struct KeyPair {
    int toolkit;
    USHORT vk;
};
// The first match wins in either direction, so a code should appear once in its column or the way
// back changes. Return and the keypad's Enter are separate keys here, as are Tab and Backtab.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACKSPACE}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_BACKTAB},
    {Qt::Key_Return, VK_NEWLINE},      {Qt::Key_Enter, VK_ENTER},   {Qt::Key_Escape, VK_ESC},
    {Qt::Key_Space, VK_SPACE},         {Qt::Key_PageUp, VK_PAGEUP}, {Qt::Key_PageDown, VK_PAGEDOWN},
    {Qt::Key_End, VK_END},             {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},               {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},       {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CTRL},        {Qt::Key_Alt, VK_ALT},       {Qt::Key_F1, VK_F1},
    {Qt::Key_F2, VK_F2},               {Qt::Key_F3, VK_F3},         {Qt::Key_F4, VK_F4},
    {Qt::Key_F5, VK_F5},               {Qt::Key_F6, VK_F6},         {Qt::Key_F7, VK_F7},
    {Qt::Key_F8, VK_F8},               {Qt::Key_F9, VK_F9},         {Qt::Key_F10, VK_F10},
    {Qt::Key_F11, VK_F11},             {Qt::Key_F12, VK_F12},
};

} // namespace

USHORT VirtualKeyOf(int toolkitKey)
{
    for (const KeyPair &k : kKeys)
        if (k.toolkit == toolkitKey)
            return k.vk;
    return 0;
}

int ToolkitKeyOf(USHORT vk)
{
    for (const KeyPair &k : kKeys)
        if (k.vk == vk)
            return k.toolkit;
    return 0;
}

} // namespace pm
