/* The resource library in memory: what a resource script (TVREDIT.<lang>.rc) holds once it
 * has been read. Layer-internal (C++); the window system serves WinLoadString,
 * WinLoadMessage, WinLoadMenu, WinLoadDlg, accelerator and help tables from it.
 *
 * Texts are code page 850 bytes, as everything the system stores. Style, attribute and key
 * values are resolved from the names in the script; the names are kept beside the values,
 * so the window system can build its widgets from either. */
#ifndef PM_WIN_RESOURCE_H
#define PM_WIN_RESOURCE_H

#include "pm/os2def.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm::res {

/* A script that cannot be read: where and why. */
struct ParseError {
    std::string file;    // the script or included header the fault is in
    int line = 0;        // 1-based; 0 when the file itself cannot be read
    std::string message;

    std::string Text() const; // "file:line: message"
};

/* ---- menus ---------------------------------------------------------------------------- */

struct MenuItem {
    std::string text;                // "~" marks the mnemonic, "\t" starts the key text
    USHORT id = 0;                   // command id, or the submenu's own id
    ULONG style = 0;                 // MIS_* bits
    ULONG attr = 0;                  // MIA_* bits
    std::vector<std::string> names;  // the MIS_/MIA_ names the value is made of
    std::vector<MenuItem> items;     // entries of a submenu
    int line = 0;

    bool IsSubmenu() const;
    bool IsSeparator() const;
};

/* Depth-first search for an item (or submenu) by id among `items` and their submenus. */
const MenuItem *FindMenuItem(std::span<const MenuItem> items, USHORT id);

/* A menu bar (frame resource) or pop-up menu. */
struct Menu {
    USHORT id = 0;
    std::vector<MenuItem> items;
    int line = 0;

    const MenuItem *Find(USHORT itemId) const { return FindMenuItem(items, itemId); }
};

/* ---- accelerator tables --------------------------------------------------------------- */

/* Option bits of an accelerator entry. */
enum : USHORT {
    ACCEL_CHAR = 0x0001,        // key is a character (CP850 byte)
    ACCEL_VIRTUALKEY = 0x0002,  // key is a VK_* value
    ACCEL_SCANCODE = 0x0004,    // key is a hardware scan code
    ACCEL_SHIFT = 0x0010,
    ACCEL_CONTROL = 0x0020,
    ACCEL_ALT = 0x0040,
    ACCEL_LONEKEY = 0x0080,     // the shift key pressed and released alone
    ACCEL_HELP = 0x0100,        // raises help (WM_HELP) instead of a command
    ACCEL_SYSCOMMAND = 0x0200,  // raises WM_SYSCOMMAND instead of WM_COMMAND
};

struct AccelEntry {
    USHORT key = 0;   // character code, VK_* value or scan code, by the option bits
    USHORT cmd = 0;
    USHORT options = 0;
    int line = 0;

    /* The key as one comparable value: kind, modifiers and a case-folded character. Two
     * entries of one table never share it. */
    ULONG Identity() const;
};

struct AccelTable {
    USHORT id = 0;
    std::vector<AccelEntry> entries;
    int line = 0;
};

/* ---- dialog templates ----------------------------------------------------------------- */

struct Control {
    std::string text;
    std::string className;            // "WC_BUTTON", ... or the name a script gave
    USHORT id = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0; // dialog units, origin bottom left
    ULONG style = 0;
    std::vector<std::string> styleNames;
    std::vector<std::pair<std::string, std::string>> presParams; // PP_* name, value
    int line = 0;
};

struct Dialog {
    USHORT id = 0;            // resource id of the template
    std::string title;
    USHORT windowId = 0;      // id of the dialog window itself
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    ULONG style = 0;          // WS_*/FS_* bits
    std::vector<std::string> styleNames;
    ULONG frameFlags = 0;     // FCF_* bits
    std::vector<std::string> frameNames;
    std::vector<std::pair<std::string, std::string>> presParams;
    std::vector<Control> controls;
    int line = 0;

    const Control *Find(USHORT controlId) const;
};

/* ---- help tables ---------------------------------------------------------------------- */

struct HelpItem {
    USHORT window = 0;    // id of the frame or dialog window
    USHORT subtable = 0;  // HELPSUBTABLE id for its controls and commands
    USHORT extended = 0;  // extended help panel of the window
};

struct HelpTable {
    USHORT id = 0;
    std::vector<HelpItem> items;
    int line = 0;
};

struct HelpSubItem {
    USHORT control = 0;   // control or command id
    USHORT panel = 0;
};

struct HelpSubtable {
    USHORT id = 0;
    std::vector<HelpSubItem> items;
    int line = 0;
};

/* ---- pictures ------------------------------------------------------------------------- */

/* POINTER, ICON and BITMAP entries: recorded only; the pictures are the program's own. */
struct Picture {
    enum Kind { Pointer, Icon, Bitmap } kind = Pointer;
    USHORT id = 0;
    std::string file;
    int line = 0;
};

/* ---- the library ---------------------------------------------------------------------- */

struct Library {
    std::string path;
    std::map<USHORT, std::string> strings;
    std::map<USHORT, std::string> messages;
    std::map<USHORT, res::Menu> menus;
    std::map<USHORT, res::AccelTable> accels;
    std::map<USHORT, res::Dialog> dialogs;
    std::map<USHORT, res::HelpTable> helpTables;
    std::map<USHORT, res::HelpSubtable> helpSubtables;
    std::vector<res::Picture> pictures;
    std::map<std::string, LONG> defines;  // every #define with a value, includes too

    /* Lookups; null when the library has no such resource. */
    const std::string *String(USHORT id) const;
    const std::string *Message(USHORT id) const;
    const res::Menu *Menu(USHORT id) const;
    const res::AccelTable *Accel(USHORT id) const;
    const res::Dialog *Dialog(USHORT id) const;
    const res::HelpTable *HelpTable(USHORT id) const;
    const res::HelpSubtable *HelpSubtable(USHORT id) const;
    const res::Picture *Picture(USHORT id, res::Picture::Kind kind) const;
};

/* Reads a script. `path` names it in errors and anchors its #include lines. On failure
 * returns null and, when asked, fills `error` ("file:line: message") or `fault`. */
std::unique_ptr<Library> Parse(std::string_view text, const std::string &path,
                               std::string *error);
std::unique_ptr<Library> Parse(std::string_view text, const std::string &path,
                               ParseError *fault);
std::unique_ptr<Library> ParseFile(const std::string &path, std::string *error);
std::unique_ptr<Library> ParseFile(const std::string &path, ParseError *fault);

/* The value of a name the scripts know without a #define: window, control, menu and frame
 * styles, key names (VK_*), DID_OK/DID_CANCEL. The window system takes the same values. */
std::optional<ULONG> BuiltinValue(std::string_view name);

/* UTF-8 to code page 850. Returns false at the first character CP850 cannot hold (or at a
 * malformed sequence) and names it in `bad` ("U+20AC"). */
bool Utf8ToCp850(std::string_view utf8, std::string *out, std::string *bad);

} // namespace pm::res

#endif
