/* The resource script reader: turns a TVREDIT.<lang>.rc script (and the headers it
 * includes) into a Library. The syntax is described in docs/resource-format.md.
 *
 * The reader works in two passes. The first scans every file into tokens, converting
 * string literals from UTF-8 to code page 850 and obeying the preprocessor lines
 * (#include, #define, #ifdef ...). The second reads the statements from the token list.
 * The first fault ends the reading with its file and line. Scripts are edited by hand,
 * so nothing in here trusts them: every recursion is bounded, every token access is
 * checked, every number is range-checked before it is narrowed. */
#include "pm/win/resource.h"
#include "pm/win/cp850.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

namespace pm::res {

namespace {

// Counted from the main script at depth 0: an eighth nested include is still read, a ninth is a
// fault.
constexpr int kMaxIncludeDepth = 8;
// The menu's own block is depth 0, so sixteen levels of SUBMENU can nest inside it.
constexpr int kMaxMenuDepth = 16;
// Shared by Expr and Unary, which call each other; both count their own level against it.
constexpr int kMaxExprDepth = 32;
// This is 8388608 bytes. ReadWholeFile applies it to each file separately, not to a script and its
// headers together.
constexpr std::size_t kMaxScriptBytes = 8u << 20;
// The largest unsigned 32-bit value. Values are computed in 64 bits and checked after each step,
// so a sum of two values in range cannot overflow before the check sees it.
constexpr std::int64_t kValueLimit = 0xFFFFFFFFll;

/* ---- code page 850 ------------------------------------------------------------------- */

/* The CP850 byte of a character, or -1 when code page 850 cannot hold it. */
int Cp850Byte(char32_t cp)
{
    // FromUnicode is given 0 as its fallback, so a result of 0 means that there is no such
    // character. The real zero has to be answered first, or it would be reported as impossible.
    if (cp == 0)
        return 0;
    const unsigned char b = pm::cp850::FromUnicode(cp, 0);
    return b ? b : -1;
}

// Names a character for a fault message by its code point, with at least four digits: the euro
// sign becomes U+20AC.
std::string CodePointName(char32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

/* Decodes one UTF-8 sequence at `s[*i]`; false for a malformed or overlong one. */
bool DecodeUtf8(std::string_view s, std::size_t *i, char32_t *cp)
{
    // The caller must make sure that *i is inside s. On success *i moves past the sequence; on
    // failure neither *i nor *cp is changed.
    const auto b0 = static_cast<unsigned char>(s[*i]);
    int extra;
    char32_t v;
    // The high bits of the first byte give the number of bytes that follow, and the remaining bits
    // start the value. For C3 A9, extra is 1 and v starts as 3.
    if (b0 < 0x80) {
        *cp = b0;
        ++*i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        v = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        v = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        v = b0 & 0x07;
    } else {
        // A continuation byte in first place, or a first byte from F8 up, begins no sequence.
        return false;
    }
    // The last byte needed is at *i + extra, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (*i + extra >= s.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[*i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        // Each following byte adds six bits. For C3 A9 this is (3 << 6) | 0x29 = 0xE9, the letter
        // é.
        v = (v << 6) | (b & 0x3F);
    }
    // The smallest value that needs 1, 2 or 3 extra bytes. C0 80 decodes to 0, which is below
    // 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return false;
    *i += extra + 1;
    *cp = v;
    return true;
}

/* ---- names the scripts know without a #define ---------------------------------------- */

enum class Family {
    WS, SS, DT, BS, ES, SPBS, CBS, MLS, BKS, CCS, VS, LS, FS, FCF, MIS, MIA, VK, DID
};

// One name that scripts can use without defining it. The family decides where the name is allowed,
// and the value is the bits or the number it stands for.
struct Builtin {
    const char *name;
    ULONG value;
    Family family;
    // Holds the mask of the bits the group shares, or 0 for an independent flag. ApplyBuiltin
    // clears the whole mask, so it must cover the value of every member. BS_CHECKBOX (1) and
    // BS_RADIOBUTTON (3) both lie under 0x000F.
    ULONG group; // names of one family and group exclude each other
};

/* Our own numbering: these values are never stored in a file. Class styles live in the
 * low 16 bits and may overlap between classes; window styles in the high bits. */
constexpr Builtin kBuiltins[] = {
    // window styles, for every control and dialog
    {"WS_VISIBLE", 0x80000000, Family::WS, 0},
    {"WS_DISABLED", 0x40000000, Family::WS, 0},
    {"WS_CLIPCHILDREN", 0x20000000, Family::WS, 0},
    {"WS_CLIPSIBLINGS", 0x10000000, Family::WS, 0},
    {"WS_PARENTCLIP", 0x08000000, Family::WS, 0},
    {"WS_SAVEBITS", 0x04000000, Family::WS, 0},
    {"WS_SYNCPAINT", 0x02000000, Family::WS, 0},
    {"WS_MINIMIZED", 0x01000000, Family::WS, 0},
    {"WS_MAXIMIZED", 0x00800000, Family::WS, 0},
    {"WS_ANIMATE", 0x00400000, Family::WS, 0},
    {"WS_GROUP", 0x00010000, Family::WS, 0},
    {"WS_TABSTOP", 0x00020000, Family::WS, 0},
    {"WS_MULTISELECT", 0x00040000, Family::WS, 0},
    // static controls: one type, then the text layout
    {"SS_TEXT", 0x0001, Family::SS, 0x000F},
    {"SS_GROUPBOX", 0x0002, Family::SS, 0x000F},
    {"SS_ICON", 0x0003, Family::SS, 0x000F},
    {"SS_BITMAP", 0x0004, Family::SS, 0x000F},
    {"SS_FGNDRECT", 0x0005, Family::SS, 0x000F},
    {"SS_HALFTONERECT", 0x0006, Family::SS, 0x000F},
    {"SS_BKGNDRECT", 0x0007, Family::SS, 0x000F},
    {"SS_FGNDFRAME", 0x0008, Family::SS, 0x000F},
    {"SS_BKGNDFRAME", 0x0009, Family::SS, 0x000F},
    {"SS_AUTOSIZE", 0x0040, Family::SS, 0},
    {"DT_LEFT", 0x0000, Family::DT, 0x0300},
    {"DT_CENTER", 0x0100, Family::DT, 0x0300},
    {"DT_RIGHT", 0x0200, Family::DT, 0x0300},
    {"DT_TOP", 0x0000, Family::DT, 0x0C00},
    {"DT_VCENTER", 0x0400, Family::DT, 0x0C00},
    {"DT_BOTTOM", 0x0800, Family::DT, 0x0C00},
    {"DT_WORDBREAK", 0x1000, Family::DT, 0},
    {"DT_MNEMONIC", 0x2000, Family::DT, 0},
    {"DT_HALFTONE", 0x4000, Family::DT, 0},
    // buttons: one type, then flags
    {"BS_PUSHBUTTON", 0x0000, Family::BS, 0x000F},
    {"BS_CHECKBOX", 0x0001, Family::BS, 0x000F},
    {"BS_AUTOCHECKBOX", 0x0002, Family::BS, 0x000F},
    {"BS_RADIOBUTTON", 0x0003, Family::BS, 0x000F},
    {"BS_AUTORADIOBUTTON", 0x0004, Family::BS, 0x000F},
    {"BS_3STATE", 0x0005, Family::BS, 0x000F},
    {"BS_AUTO3STATE", 0x0006, Family::BS, 0x000F},
    {"BS_USERBUTTON", 0x0007, Family::BS, 0x000F},
    {"BS_DEFAULT", 0x0100, Family::BS, 0},
    {"BS_NOPOINTERFOCUS", 0x0200, Family::BS, 0},
    {"BS_HELP", 0x0400, Family::BS, 0},
    {"BS_NOBORDER", 0x0800, Family::BS, 0},
    {"BS_NOCURSORSELECT", 0x1000, Family::BS, 0},
    {"BS_AUTOSIZE", 0x2000, Family::BS, 0},
    // entry fields
    {"ES_LEFT", 0x0000, Family::ES, 0x0003},
    {"ES_CENTER", 0x0001, Family::ES, 0x0003},
    {"ES_RIGHT", 0x0002, Family::ES, 0x0003},
    {"ES_AUTOSCROLL", 0x0004, Family::ES, 0},
    {"ES_MARGIN", 0x0008, Family::ES, 0},
    {"ES_AUTOTAB", 0x0010, Family::ES, 0},
    {"ES_READONLY", 0x0020, Family::ES, 0},
    {"ES_COMMAND", 0x0040, Family::ES, 0},
    {"ES_UNREADABLE", 0x0080, Family::ES, 0},
    {"ES_AUTOSIZE", 0x0200, Family::ES, 0},
    // spin buttons
    {"SPBS_ALLCHARACTERS", 0x0000, Family::SPBS, 0x0003},
    {"SPBS_NUMERICONLY", 0x0001, Family::SPBS, 0x0003},
    {"SPBS_READONLY", 0x0002, Family::SPBS, 0x0003},
    {"SPBS_JUSTLEFT", 0x0000, Family::SPBS, 0x000C},
    {"SPBS_JUSTRIGHT", 0x0004, Family::SPBS, 0x000C},
    {"SPBS_JUSTCENTER", 0x0008, Family::SPBS, 0x000C},
    {"SPBS_SERVANT", 0x0000, Family::SPBS, 0x0010},
    {"SPBS_MASTER", 0x0010, Family::SPBS, 0x0010},
    {"SPBS_NOBORDER", 0x0020, Family::SPBS, 0},
    {"SPBS_PADWITHZEROS", 0x0080, Family::SPBS, 0},
    {"SPBS_FASTSPIN", 0x0100, Family::SPBS, 0},
    // combination boxes: one type
    {"CBS_SIMPLE", 0x0001, Family::CBS, 0x0007},
    {"CBS_DROPDOWN", 0x0002, Family::CBS, 0x0007},
    {"CBS_DROPDOWNLIST", 0x0004, Family::CBS, 0x0007},
    // multi-line edit controls
    {"MLS_WORDWRAP", 0x0001, Family::MLS, 0},
    {"MLS_BORDER", 0x0002, Family::MLS, 0},
    {"MLS_VSCROLL", 0x0004, Family::MLS, 0},
    {"MLS_HSCROLL", 0x0008, Family::MLS, 0},
    {"MLS_READONLY", 0x0010, Family::MLS, 0},
    {"MLS_IGNORETAB", 0x0020, Family::MLS, 0},
    {"MLS_DISABLEUNDO", 0x0040, Family::MLS, 0},
    // notebooks
    {"BKS_BACKPAGESBR", 0x0001, Family::BKS, 0x000F},
    {"BKS_BACKPAGESBL", 0x0002, Family::BKS, 0x000F},
    {"BKS_BACKPAGESTR", 0x0004, Family::BKS, 0x000F},
    {"BKS_BACKPAGESTL", 0x0008, Family::BKS, 0x000F},
    {"BKS_MAJORTABRIGHT", 0x0010, Family::BKS, 0x00F0},
    {"BKS_MAJORTABLEFT", 0x0020, Family::BKS, 0x00F0},
    {"BKS_MAJORTABTOP", 0x0040, Family::BKS, 0x00F0},
    {"BKS_MAJORTABBOTTOM", 0x0080, Family::BKS, 0x00F0},
    {"BKS_SQUARETABS", 0x0000, Family::BKS, 0x0300},
    {"BKS_ROUNDEDTABS", 0x0100, Family::BKS, 0x0300},
    {"BKS_POLYGONTABS", 0x0200, Family::BKS, 0x0300},
    {"BKS_SOLIDBIND", 0x0000, Family::BKS, 0x0400},
    {"BKS_SPIRALBIND", 0x0400, Family::BKS, 0x0400},
    {"BKS_STATUSTEXTLEFT", 0x0000, Family::BKS, 0x3000},
    {"BKS_STATUSTEXTRIGHT", 0x1000, Family::BKS, 0x3000},
    {"BKS_STATUSTEXTCENTER", 0x2000, Family::BKS, 0x3000},
    {"BKS_TABTEXTLEFT", 0x0000, Family::BKS, 0xC000},
    {"BKS_TABTEXTRIGHT", 0x4000, Family::BKS, 0xC000},
    {"BKS_TABTEXTCENTER", 0x8000, Family::BKS, 0xC000},
    // containers
    {"CCS_EXTENDSEL", 0x0001, Family::CCS, 0x0007},
    {"CCS_MULTIPLESEL", 0x0002, Family::CCS, 0x0007},
    {"CCS_SINGLESEL", 0x0004, Family::CCS, 0x0007},
    {"CCS_AUTOPOSITION", 0x0008, Family::CCS, 0},
    {"CCS_VERIFYPOINTERS", 0x0010, Family::CCS, 0},
    {"CCS_READONLY", 0x0020, Family::CCS, 0},
    {"CCS_MINIRECORDCORE", 0x0040, Family::CCS, 0},
    // value sets
    {"VS_BITMAP", 0x0001, Family::VS, 0x001F},
    {"VS_ICON", 0x0002, Family::VS, 0x001F},
    {"VS_TEXT", 0x0004, Family::VS, 0x001F},
    {"VS_RGB", 0x0008, Family::VS, 0x001F},
    {"VS_COLORINDEX", 0x0010, Family::VS, 0x001F},
    {"VS_BORDER", 0x0020, Family::VS, 0},
    {"VS_ITEMBORDER", 0x0040, Family::VS, 0},
    {"VS_SCALEBITMAPS", 0x0080, Family::VS, 0},
    {"VS_RIGHTTOLEFT", 0x0100, Family::VS, 0},
    {"VS_OWNERDRAW", 0x0200, Family::VS, 0},
    // list boxes
    {"LS_MULTIPLESEL", 0x0001, Family::LS, 0},
    {"LS_OWNERDRAW", 0x0002, Family::LS, 0},
    {"LS_NOADJUSTPOS", 0x0004, Family::LS, 0},
    {"LS_HORZSCROLL", 0x0008, Family::LS, 0},
    {"LS_EXTENDEDSEL", 0x0010, Family::LS, 0},
    // dialog frames
    {"FS_ICON", 0x0001, Family::FS, 0},
    {"FS_ACCELTABLE", 0x0002, Family::FS, 0},
    {"FS_SHELLPOSITION", 0x0004, Family::FS, 0},
    {"FS_TASKLIST", 0x0008, Family::FS, 0},
    {"FS_NOBYTEALIGN", 0x0010, Family::FS, 0},
    {"FS_NOMOVEWITHOWNER", 0x0020, Family::FS, 0},
    {"FS_SYSMODAL", 0x0040, Family::FS, 0},
    {"FS_DLGBORDER", 0x0080, Family::FS, 0},
    {"FS_BORDER", 0x0100, Family::FS, 0},
    {"FS_SCREENALIGN", 0x0200, Family::FS, 0},
    {"FS_MOUSEALIGN", 0x0400, Family::FS, 0},
    {"FS_SIZEBORDER", 0x0800, Family::FS, 0},
    {"FS_AUTOICON", 0x1000, Family::FS, 0},
    // frame creation flags
    {"FCF_TITLEBAR", 0x00000001, Family::FCF, 0},
    {"FCF_SYSMENU", 0x00000002, Family::FCF, 0},
    {"FCF_MENU", 0x00000004, Family::FCF, 0},
    {"FCF_SIZEBORDER", 0x00000008, Family::FCF, 0},
    {"FCF_MINBUTTON", 0x00000010, Family::FCF, 0},
    {"FCF_MAXBUTTON", 0x00000020, Family::FCF, 0},
    {"FCF_MINMAX", 0x00000030, Family::FCF, 0},
    {"FCF_VERTSCROLL", 0x00000040, Family::FCF, 0},
    {"FCF_HORZSCROLL", 0x00000080, Family::FCF, 0},
    {"FCF_DLGBORDER", 0x00000100, Family::FCF, 0},
    {"FCF_BORDER", 0x00000200, Family::FCF, 0},
    {"FCF_SHELLPOSITION", 0x00000400, Family::FCF, 0},
    {"FCF_TASKLIST", 0x00000800, Family::FCF, 0},
    {"FCF_NOBYTEALIGN", 0x00001000, Family::FCF, 0},
    {"FCF_NOMOVEWITHOWNER", 0x00002000, Family::FCF, 0},
    {"FCF_ICON", 0x00004000, Family::FCF, 0},
    {"FCF_ACCELTABLE", 0x00008000, Family::FCF, 0},
    {"FCF_SYSMODAL", 0x00010000, Family::FCF, 0},
    {"FCF_SCREENALIGN", 0x00020000, Family::FCF, 0},
    {"FCF_MOUSEALIGN", 0x00040000, Family::FCF, 0},
    {"FCF_AUTOICON", 0x00100000, Family::FCF, 0},
    {"FCF_CLOSEBUTTON", 0x00200000, Family::FCF, 0},
    {"FCF_STANDARD", 0x0000CC3F, Family::FCF, 0},
    // menu item styles and attributes
    {"MIS_TEXT", 0x0001, Family::MIS, 0},
    {"MIS_BITMAP", 0x0002, Family::MIS, 0},
    {"MIS_SEPARATOR", 0x0004, Family::MIS, 0},
    {"MIS_OWNERDRAW", 0x0008, Family::MIS, 0},
    {"MIS_SUBMENU", 0x0010, Family::MIS, 0},
    {"MIS_MULTMENU", 0x0020, Family::MIS, 0},
    {"MIS_SYSCOMMAND", 0x0040, Family::MIS, 0},
    {"MIS_HELP", 0x0080, Family::MIS, 0},
    {"MIS_STATIC", 0x0100, Family::MIS, 0},
    {"MIS_BUTTONSEPARATOR", 0x0200, Family::MIS, 0},
    {"MIS_BREAK", 0x0400, Family::MIS, 0},
    {"MIS_BREAKSEPARATOR", 0x0800, Family::MIS, 0},
    {"MIS_GROUP", 0x1000, Family::MIS, 0},
    {"MIS_SINGLE", 0x2000, Family::MIS, 0},
    {"MIA_NODISMISS", 0x0020, Family::MIA, 0},
    {"MIA_FRAMED", 0x1000, Family::MIA, 0},
    {"MIA_CHECKED", 0x2000, Family::MIA, 0},
    {"MIA_DISABLED", 0x4000, Family::MIA, 0},
    {"MIA_HILITED", 0x8000, Family::MIA, 0},
    // virtual keys
    {"VK_BACKSPACE", 0x01, Family::VK, 0},
    {"VK_TAB", 0x02, Family::VK, 0},
    {"VK_BACKTAB", 0x03, Family::VK, 0},
    {"VK_NEWLINE", 0x04, Family::VK, 0},
    {"VK_ENTER", 0x05, Family::VK, 0},
    {"VK_ESC", 0x06, Family::VK, 0},
    {"VK_SPACE", 0x07, Family::VK, 0},
    {"VK_PAGEUP", 0x08, Family::VK, 0},
    {"VK_PAGEDOWN", 0x09, Family::VK, 0},
    {"VK_END", 0x0A, Family::VK, 0},
    {"VK_HOME", 0x0B, Family::VK, 0},
    {"VK_LEFT", 0x0C, Family::VK, 0},
    {"VK_UP", 0x0D, Family::VK, 0},
    {"VK_RIGHT", 0x0E, Family::VK, 0},
    {"VK_DOWN", 0x0F, Family::VK, 0},
    {"VK_INSERT", 0x10, Family::VK, 0},
    {"VK_DELETE", 0x11, Family::VK, 0},
    {"VK_SHIFT", 0x12, Family::VK, 0},
    {"VK_CTRL", 0x13, Family::VK, 0},
    {"VK_ALT", 0x14, Family::VK, 0},
    {"VK_F1", 0x21, Family::VK, 0},
    {"VK_F2", 0x22, Family::VK, 0},
    {"VK_F3", 0x23, Family::VK, 0},
    {"VK_F4", 0x24, Family::VK, 0},
    {"VK_F5", 0x25, Family::VK, 0},
    {"VK_F6", 0x26, Family::VK, 0},
    {"VK_F7", 0x27, Family::VK, 0},
    {"VK_F8", 0x28, Family::VK, 0},
    {"VK_F9", 0x29, Family::VK, 0},
    {"VK_F10", 0x2A, Family::VK, 0},
    {"VK_F11", 0x2B, Family::VK, 0},
    {"VK_F12", 0x2C, Family::VK, 0},
    // the standard dialog buttons (their ids are the system's)
    {"DID_OK", 1, Family::DID, 0},
    {"DID_CANCEL", 2, Family::DID, 0},
};

// Exact, case-sensitive search from the start of the table; null for an unknown name. The result
// points into static data and stays valid. Several callers use it without a null test for names
// spelled in this source, so those names must stay in the table.
const Builtin *FindBuiltin(std::string_view name)
{
    for (const Builtin &b : kBuiltins)
        if (name == b.name)
            return &b;
    return nullptr;
}

// Asks by value, so a script may write a key as a number too. 0x21 passes because VK_F1 has it;
// 0x15 belongs to no VK name and fails.
bool IsVirtualKey(ULONG v)
{
    for (const Builtin &b : kBuiltins)
        if (b.family == Family::VK && b.value == v)
            return true;
    return false;
}

/* The control classes and the style families each accepts besides WS_*. */
struct ClassInfo {
    const char *name;
    // A class with one family repeats it to fill the array. ControlStatement looks at the first
    // count entries.
    Family families[2];
    int count;
};

constexpr ClassInfo kClasses[] = {
    {"WC_STATIC", {Family::SS, Family::DT}, 2},
    {"WC_BUTTON", {Family::BS, Family::BS}, 1},
    {"WC_ENTRYFIELD", {Family::ES, Family::ES}, 1},
    {"WC_SPINBUTTON", {Family::SPBS, Family::SPBS}, 1},
    {"WC_COMBOBOX", {Family::CBS, Family::CBS}, 1},
    {"WC_MLE", {Family::MLS, Family::MLS}, 1},
    {"WC_NOTEBOOK", {Family::BKS, Family::BKS}, 1},
    {"WC_CONTAINER", {Family::CCS, Family::CCS}, 1},
    {"WC_VALUESET", {Family::VS, Family::VS}, 1},
    {"WC_LISTBOX", {Family::LS, Family::LS}, 1},
};

// Null means that the name is none of the known classes; for an unquoted class name in a CONTROL
// statement that is a fault.
const ClassInfo *FindClass(std::string_view name)
{
    for (const ClassInfo &c : kClasses)
        if (name == c.name)
            return &c;
    return nullptr;
}

/* Shorthand control statements: class and the styles they start with. */
struct Shorthand {
    const char *keyword;
    const char *className;
    const char *styles[5];
};

constexpr Shorthand kShorthands[] = {
    {"LTEXT", "WC_STATIC", {"SS_TEXT", "DT_LEFT", "DT_TOP", "WS_GROUP", "WS_VISIBLE"}},
    {"RTEXT", "WC_STATIC", {"SS_TEXT", "DT_RIGHT", "DT_TOP", "WS_GROUP", "WS_VISIBLE"}},
    {"CTEXT", "WC_STATIC", {"SS_TEXT", "DT_CENTER", "DT_TOP", "WS_GROUP", "WS_VISIBLE"}},
    {"GROUPBOX", "WC_STATIC", {"SS_GROUPBOX", "DT_LEFT", "DT_TOP", "WS_VISIBLE"}},
    {"PUSHBUTTON", "WC_BUTTON", {"BS_PUSHBUTTON", "WS_TABSTOP", "WS_VISIBLE"}},
    {"DEFPUSHBUTTON", "WC_BUTTON", {"BS_PUSHBUTTON", "BS_DEFAULT", "WS_TABSTOP", "WS_VISIBLE"}},
    {"CHECKBOX", "WC_BUTTON", {"BS_CHECKBOX", "WS_TABSTOP", "WS_VISIBLE"}},
    {"AUTOCHECKBOX", "WC_BUTTON", {"BS_AUTOCHECKBOX", "WS_TABSTOP", "WS_VISIBLE"}},
    {"RADIOBUTTON", "WC_BUTTON", {"BS_RADIOBUTTON", "WS_TABSTOP", "WS_VISIBLE"}},
    {"AUTORADIOBUTTON", "WC_BUTTON", {"BS_AUTORADIOBUTTON", "WS_TABSTOP", "WS_VISIBLE"}},
    {"ENTRYFIELD", "WC_ENTRYFIELD", {"ES_LEFT", "ES_MARGIN", "WS_TABSTOP", "WS_VISIBLE"}},
    {"SPINBUTTON", "WC_SPINBUTTON", {"SPBS_MASTER", "WS_TABSTOP", "WS_VISIBLE"}},
    {"COMBOBOX", "WC_COMBOBOX", {"CBS_SIMPLE", "WS_TABSTOP", "WS_VISIBLE"}},
    {"MLE", "WC_MLE", {"MLS_BORDER", "WS_TABSTOP", "WS_VISIBLE"}},
    {"LISTBOX", "WC_LISTBOX", {"WS_TABSTOP", "WS_VISIBLE"}},
    {"NOTEBOOK", "WC_NOTEBOOK", {"WS_TABSTOP", "WS_VISIBLE"}},
    {"CONTAINER", "WC_CONTAINER", {"WS_TABSTOP", "WS_VISIBLE"}},
    {"VALUESET", "WC_VALUESET", {"WS_TABSTOP", "WS_VISIBLE"}},
};

// Null leaves the keyword to the caller, which still accepts CONTROL and refuses anything else.
const Shorthand *FindShorthand(std::string_view keyword)
{
    for (const Shorthand &s : kShorthands)
        if (keyword == s.keyword)
            return &s;
    return nullptr;
}

// Ties an option word of an ACCELTABLE entry to the bit it sets in AccelEntry::options.
struct AccelOption {
    const char *name;
    USHORT bit;
};

constexpr AccelOption kAccelOptions[] = {
    {"CHAR", ACCEL_CHAR},       {"VIRTUALKEY", ACCEL_VIRTUALKEY},
    {"SCANCODE", ACCEL_SCANCODE}, {"SHIFT", ACCEL_SHIFT},
    {"CONTROL", ACCEL_CONTROL}, {"ALT", ACCEL_ALT},
    {"LONEKEY", ACCEL_LONEKEY}, {"HELP", ACCEL_HELP},
    {"SYSCOMMAND", ACCEL_SYSCOMMAND},
};

// LoadOptions accepts these words before a resource's contents and drops them; nothing about them
// is kept in the Library.
constexpr const char *kLoadOptions[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED",
                                        "DISCARDABLE", "PURE", "IMPURE"};

/* ---- tokens -------------------------------------------------------------------------- */

enum class Tok { End, Name, Number, String, Punct };

// Which of text, number and punct has meaning depends on kind. The default kind is End, so an
// untouched Token can close a token list. Tokens own their text and outlive the file contents they
// were scanned from.
struct Token {
    Tok kind = Tok::End;
    std::string text;     // name, or the CP850 bytes of a string
    // From the scanner this lies between 0 and kValueLimit. A minus sign is a token of its own,
    // applied by Unary.
    std::int64_t number = 0;
    char punct = 0;
    int file = 0;         // index into the list of files read
    int line = 0;
    // Lets the preprocessor recognize a '#' that opens a directive and find where the directive
    // ends.
    bool firstOnLine = false;
};

// Thrown for any error in a script and caught in Parse, which turns the file index into a name. It
// does not derive from std::exception, so Parse has a handler of its own for it.
struct Fault {
    int file;
    int line;
    std::string message;
};

/* Scans one file's text into tokens. */
class Scanner {
public:
    // The text is viewed, not copied, and must stay alive until Run returns.
    Scanner(std::string_view text, int file) : s_(text), file_(file) {}

    std::vector<Token> Run()
    {
        // Each round skips blanks and comments and then takes one token. A token does not cross a
        // line end, so the line noted at its start holds for all of it.
        std::vector<Token> out;
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size())
                break;
            Token t;
            t.file = file_;
            t.line = line_;
            // lastTokenLine_ starts at 0 and lines count from 1, so the first token of a file is
            // also first on its line. Comments leave no token: a '#' after a comment still opens a
            // directive.
            t.firstOnLine = lastTokenLine_ != line_;
            lastTokenLine_ = line_;
            const char c = s_[pos_];
            if (IsNameStart(c)) {
                const std::size_t start = pos_;
                while (pos_ < s_.size() && IsNameChar(s_[pos_]))
                    ++pos_;
                t.kind = Tok::Name;
                t.text = std::string(s_.substr(start, pos_ - start));
            } else if (c >= '0' && c <= '9') {
                t.kind = Tok::Number;
                t.number = ScanNumber();
            } else if (c == '"') {
                t.kind = Tok::String;
                t.text = ScanString();
            } else if (c == '<' && out.size() >= 2 && out.back().kind == Tok::Name &&
                       out.back().text == "include" && out.back().line == line_) {
                // '<' is no token of the language. After include on the same line it gets this
                // message instead of the general one for an unexpected character.
                throw Fault{file_, line_, "#include needs a file name in double quotes"};
            } else if (std::string_view("{}(),|+-;#").find(c) != std::string_view::npos) {
                t.kind = Tok::Punct;
                t.punct = c;
                ++pos_;
            } else {
                // Outside strings and comments the scanner knows only ASCII names, digits and the
                // marks above. A backslash ends here as well, so a directive cannot be continued
                // on the next line.
                throw Fault{file_, line_, "unexpected character " + CharName(c)};
            }
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    // Written out as ranges, so the result does not depend on the locale, and bytes above 0x7F
    // match nothing even where char is signed.
    static bool IsNameStart(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

    // Printable characters appear in quotes, others as a hexadecimal byte. The cast to unsigned
    // keeps a byte such as 0xEF from being printed as a negative number.
    static std::string CharName(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F)
            return std::string("'") + c + "'";
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", u);
        return buf;
    }

    void SkipSpace()
    {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                // Line ends are counted here and inside block comments, the two places where the
                // scanner passes one.
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                // Stops in front of the line end, so that the next round counts it.
                while (pos_ < s_.size() && s_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                // An unclosed comment runs to the end of the file; its fault names the line where
                // it began.
                const int startLine = line_;
                pos_ += 2;
                for (;;) {
                    if (pos_ + 1 >= s_.size())
                        throw Fault{file_, startLine, "comment is not closed"};
                    if (s_[pos_] == '*' && s_[pos_ + 1] == '/') {
                        pos_ += 2;
                        break;
                    }
                    if (s_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
            } else {
                // A lone '/' also returns here, and Run then reports it as an unexpected
                // character.
                return;
            }
        }
    }

    std::int64_t ScanNumber()
    {
        std::int64_t v = 0;
        int base = 10;
        // Only 0x changes the base. A leading zero does not mean octal: 010 is ten.
        if (s_[pos_] == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        }
        int digits = 0;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            v = v * base + d;
            // Checked after each digit. Before a digit v is at most 0xFFFFFFFF, so v * 16 + 15
            // still fits in 64 bits however long the number is.
            if (v > kValueLimit)
                throw Fault{file_, line_, "number is too large"};
            ++digits;
            ++pos_;
        }
        // Only 0x with nothing usable after it gets here with no digit, since Run calls this at a
        // digit.
        if (digits == 0)
            throw Fault{file_, line_, "hexadecimal number without digits"};
        // Suffixes as in C are accepted and ignored, in any number and order.
        while (pos_ < s_.size() && (s_[pos_] == 'L' || s_[pos_] == 'l' || s_[pos_] == 'U' || s_[pos_] == 'u'))
            ++pos_;
        // Stops 12ab from being read as the number 12 followed by the name ab.
        if (pos_ < s_.size() && IsNameChar(s_[pos_]))
            throw Fault{file_, line_, "malformed number"};
        return v;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // The value -1 is also how ScanString finds the end of the digits of an \x escape.
        return -1;
    }

    /* A string literal: escapes give bytes as they stand (\xNN is a CP850 byte), every
     * other character is UTF-8 and becomes its CP850 byte. */
    std::string ScanString()
    {
        std::string out;
        ++pos_; // opening quote
        for (;;) {
            // A text must end on its own line. Longer ones are written as several literals, which
            // Text() joins.
            if (pos_ >= s_.size() || s_[pos_] == '\n')
                throw Fault{file_, line_, "string is not closed on its line"};
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                if (pos_ + 1 >= s_.size())
                    throw Fault{file_, line_, "string is not closed on its line"};
                const char e = s_[pos_ + 1];
                // Steps past the backslash and the escape letter together; the \x case then reads
                // its digits from there.
                pos_ += 2;
                switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case '"': out += '"'; break;
                case '\'': out += '\''; break;
                case '\\': out += '\\'; break;
                case 'x': {
                    int v = 0, n = 0;
                    // At most two digits are taken, unlike in C: \x41B is the byte 0x41 followed
                    // by the letter B.
                    while (n < 2 && pos_ < s_.size() && HexDigit(s_[pos_]) >= 0) {
                        v = v * 16 + HexDigit(s_[pos_]);
                        ++pos_;
                        ++n;
                    }
                    if (n == 0)
                        throw Fault{file_, line_, "\\x without hexadecimal digits"};
                    // Zero bytes are refused here and, for a raw one in the file, further down, so
                    // no scanned text contains one.
                    if (v == 0)
                        throw Fault{file_, line_, "a text cannot hold a zero byte"};
                    out += static_cast<char>(v);
                    break;
                }
                default:
                    throw Fault{file_, line_, "unknown escape \\" + std::string(1, e)};
                }
                continue;
            }
            if (c == '\0')
                throw Fault{file_, line_, "a text cannot hold a zero byte"};
            char32_t cp;
            // DecodeUtf8 moves pos_ past the character. An é arrives as C3 A9, decodes to U+00E9
            // and is stored as 0x82, the same byte that \x82 gives.
            if (!DecodeUtf8(s_, &pos_, &cp))
                throw Fault{file_, line_, "text is not valid UTF-8"};
            const int b = Cp850Byte(cp);
            // A character without a place in the code page is a fault, not a replacement
            // character, so no text is changed silently.
            if (b < 0)
                throw Fault{file_, line_, "character " + CodePointName(cp) +
                                              " cannot be held in code page 850"};
            out += static_cast<char>(b);
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int file_;
    int line_ = 1;
    // Line of the latest token, 0 before the first; used for firstOnLine.
    int lastTokenLine_ = 0;
};

/* ---- reading --------------------------------------------------------------------------- */

bool ReadWholeFile(const std::string &path, std::string *out, std::string *why)
{
    // Opened as binary so that the bytes reach the scanner unchanged. The scanner treats a
    // carriage return as a blank.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *why = "cannot be opened";
        return false;
    }
    std::ostringstream ss;
    char buf[65536];
    std::size_t total = 0;
    while (f) {
        // The last read is usually short and sets the stream's fail state, but gcount still tells
        // how much arrived. That part is stored before the loop condition ends the reading.
        f.read(buf, sizeof buf);
        const std::streamsize n = f.gcount();
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
        // Tested before the block is stored, so memory use stays bounded for a huge or endless
        // input. On any failure *out is untouched and *why holds the end of a sentence that starts
        // with the file name.
        if (total > kMaxScriptBytes) {
            *why = "is too large for a resource script";
            return false;
        }
        ss.write(buf, n);
    }
    if (f.bad()) {
        *why = "cannot be read";
        return false;
    }
    *out = ss.str();
    return true;
}

// Keeps the final slash so that a name can be appended directly: res/main.rc gives res/, and a
// path without a slash gives an empty text.
std::string DirectoryOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A style under construction: the bits, and beside them the built-in names that produced them.
// Plain numbers add bits without a name.
struct Flags {
    ULONG value = 0;
    std::vector<std::string> names;
};

/* One style or option name applied to a value: a name of an exclusive group replaces the
 * group's earlier name; NOT takes a name out again. */
void ApplyBuiltin(Flags &f, const Builtin &b, bool negate)
{
    // Removes each occurrence of the name, so applying a name twice leaves it in the list once, at
    // the end.
    auto drop = [&f](std::string_view n) {
        f.names.erase(std::remove(f.names.begin(), f.names.end(), n), f.names.end());
    };
    if (negate) {
        // A name with value 0, such as DT_LEFT, has no bits to clear; NOT then only takes it out
        // of the list.
        f.value &= ~b.value;
        drop(b.name);
        return;
    }
    if (b.group != 0) {
        // An LTEXT starts as 0x80010001. Applying DT_CENTER clears mask 0x0300, sets 0x0100 and
        // gives 0x80010101; DT_LEFT leaves the names, while DT_TOP stays because its group is
        // 0x0C00.
        f.value &= ~b.group;
        for (const Builtin &o : kBuiltins)
            if (o.family == b.family && o.group == b.group)
                drop(o.name);
    }
    f.value |= b.value;
    drop(b.name);
    f.names.emplace_back(b.name);
}

// Runs both passes over one script and fills the Library directly as it reads. After a fault the
// Library is half filled, and Parse throws it away. EvalDirective also makes short-lived Readers
// for a single expression.
class Reader {
public:
    explicit Reader(Library *lib) : lib_(lib) {}

    void ReadMain(std::string_view text, const std::string &path)
    {
        std::vector<std::string> stack;
        Preprocess(text, path, 0, stack);
        // The End token must be there before the second pass: Peek falls back on the last token
        // and Next refuses to move past it. It takes the position of the last real token, so that
        // an unclosed block is reported near the end of the script.
        Token end;
        end.kind = Tok::End;
        end.file = tokens_.empty() ? 0 : tokens_.back().file;
        end.line = tokens_.empty() ? 1 : tokens_.back().line;
        tokens_.push_back(end);
        pos_ = 0;
        Statements();
        // Comes last because a help table may name a subtable that is defined further down.
        CheckReferences();
    }

    // Parse reads this after a fault, to turn the file index into a path.
    const std::vector<std::string> &Files() const { return files_; }

private:
    /* ---- preprocessing ---- */

    struct Cond {
        // Only this branch's own condition. Whether tokens are kept depends on parentActive as
        // well.
        bool active;       // this branch is taken
        // Stays fixed for the life of the entry. An #else inside a branch not taken flips active
        // to true, yet its text remains skipped because this is false.
        bool parentActive; // the enclosing branch is taken
        bool seenElse;
        int line;
    };

    void Preprocess(std::string_view text, const std::string &path, int depth,
                    std::vector<std::string> &stack)
    {
        // Each reading of a file gets a new index, so a header included twice is listed twice.
        // Indexes stay valid because entries are not removed from files_.
        const int file = static_cast<int>(files_.size());
        files_.push_back(path);
        stack.push_back(path);
        // The whole file is scanned before its conditions are looked at. Text in a branch not
        // taken must therefore still consist of valid tokens.
        std::vector<Token> toks = Scanner(text, file).Run();
        std::vector<Cond> conds;
        // The last entry is enough, since its parentActive already sums up all the enclosing
        // conditions.
        auto active = [&conds] { return conds.empty() || (conds.back().active && conds.back().parentActive); };

        for (std::size_t i = 0; i < toks.size();) {
            const Token &t = toks[i];
            // A '#' further along a line is no directive; it is passed on like other punctuation,
            // and the second pass has no use for it.
            if (!(t.kind == Tok::Punct && t.punct == '#' && t.firstOnLine)) {
                if (active())
                    tokens_.push_back(t);
                ++i;
                continue;
            }
            std::vector<Token> dir;
            // The line is copied and the loop then moves i to the first token of the next line, so
            // each branch below can leave i alone.
            const int line = t.line;
            for (++i; i < toks.size() && toks[i].line == line && !toks[i].firstOnLine; ++i)
                dir.push_back(toks[i]);
            if (dir.empty() || dir[0].kind != Tok::Name)
                throw Fault{file, line, "'#' without a directive"};
            const std::string &d = dir[0].text;
            if (d == "ifdef" || d == "ifndef" || d == "if") {
                bool value = false;
                // Conditions in skipped text are not evaluated, so unknown names there do no harm.
                // The entry is still pushed, to pair with its #endif.
                if (active()) {
                    if (d == "if") {
                        value = EvalDirective(dir, file, line) != 0;
                    } else {
                        if (dir.size() != 2 || dir[1].kind != Tok::Name)
                            throw Fault{file, line, "#" + d + " needs one name"};
                        // Built-in names do not count as defined here: #ifdef WS_VISIBLE is false.
                        const bool defined = lib_->defines.count(dir[1].text) || bareDefines_.count(dir[1].text);
                        value = d == "ifdef" ? defined : !defined;
                    }
                }
                // active() is evaluated before the new entry is added, so it describes the
                // enclosing branch.
                conds.push_back({value, active(), false, line});
            } else if (d == "else") {
                if (conds.empty() || conds.back().seenElse)
                    throw Fault{file, line, "#else without #if"};
                conds.back().active = !conds.back().active;
                conds.back().seenElse = true;
            } else if (d == "endif") {
                if (conds.empty())
                    throw Fault{file, line, "#endif without #if"};
                // Conditions are handled ahead of the !active() test below, because #else and
                // #endif must work in skipped text too.
                conds.pop_back();
            } else if (!active()) {
                // other directives of a branch not taken are skipped unread
            } else if (d == "define") {
                Define(dir, file, line);
            } else if (d == "undef") {
                if (dir.size() != 2 || dir[1].kind != Tok::Name)
                    throw Fault{file, line, "#undef needs one name"};
                lib_->defines.erase(dir[1].text);
                bareDefines_.erase(dir[1].text);
            } else if (d == "include") {
                if (dir.size() != 2 || dir[1].kind != Tok::String)
                    throw Fault{file, line, "#include needs a file name in double quotes"};
                Include(dir[1].text, path, file, line, depth, stack);
            } else {
                throw Fault{file, line, "unknown directive #" + d};
            }
        }
        // conds belongs to this one call, so an #if cannot be closed in another file. The fault
        // names the line of the innermost open condition.
        if (!conds.empty())
            throw Fault{file, conds.back().line, "#if without #endif"};
        // Only files still being read are on the stack; a header that has been finished may be
        // included again.
        stack.pop_back();
    }

    std::int64_t EvalDirective(const std::vector<Token> &dir, int file, int line)
    {
        if (dir.size() < 2)
            throw Fault{file, line, "#" + dir[0].text + " needs a value"};
        // A second Reader parses the value with the normal expression code. It shares the Library,
        // so earlier #defines are known, and it gets a copy of the names defined without a value.
        Reader sub(lib_);
        sub.bareDefines_ = bareDefines_;
        sub.tokens_.assign(dir.begin() + 1, dir.end());
        Token end;
        // Tokens keep the file index of the main Reader, so a fault thrown inside the sub-reader
        // still names the right file when Parse catches it.
        end.file = file;
        end.line = line;
        sub.tokens_.push_back(end);
        const std::int64_t v = sub.Expr(0);
        // Catches leftovers such as the second number in "1 2", which Expr leaves unread.
        if (sub.Peek().kind != Tok::End)
            throw Fault{file, line, "unexpected text after the value"};
        return v;
    }

    void Define(const std::vector<Token> &dir, int file, int line)
    {
        if (dir.size() < 2 || dir[1].kind != Tok::Name)
            throw Fault{file, line, "#define needs a name"};
        const std::string &name = dir[1].text;
        // Unary looks at the defines before the built-in names, so a definition of the same name
        // would replace the built-in meaning in numbers.
        if (FindBuiltin(name))
            throw Fault{file, line, name + " is a built-in name and cannot be redefined"};
        if (dir.size() == 2) {
            // A name without a value satisfies #ifdef, but using it as a number is a fault.
            bareDefines_.insert(name);
            return;
        }
        // the name stands where EvalDirective expects the directive: the value follows it
        const std::vector<Token> value(dir.begin() + 1, dir.end());
        const std::int64_t v = EvalDirective(value, file, line);
        // Values are stored as LONG, so the range is that of a signed 32-bit number: 0x7FFFFFFF is
        // accepted and 0x80000000 is a fault, although the scanner reads both.
        if (v < -0x80000000ll || v > 0x7FFFFFFFll)
            throw Fault{file, line, "value of " + name + " is out of range"};
        auto it = lib_->defines.find(name);
        // The same value again is accepted, which lets a header be included twice without guards.
        // The value is worked out at the #define, so later changes to names it used do not affect
        // it.
        if (it != lib_->defines.end() && it->second != v)
            throw Fault{file, line, name + " is defined again with another value"};
        lib_->defines[name] = static_cast<LONG>(v);
    }

    void Include(const std::string &name, const std::string &from, int file, int line, int depth,
                 std::vector<std::string> &stack)
    {
        if (name.empty())
            throw Fault{file, line, "#include with an empty file name"};
        if (depth + 1 > kMaxIncludeDepth)
            throw Fault{file, line, "includes are nested too deeply"};
        // A relative name starts from the directory of the file that includes it, not from the
        // main script or the working directory.
        const std::string path = name[0] == '/' ? name : DirectoryOf(from) + name;
        // Compares the paths as spelled. A loop that spells the same file differently each time is
        // still ended by the depth limit.
        if (std::find(stack.begin(), stack.end(), path) != stack.end())
            throw Fault{file, line, "\"" + name + "\" includes itself"};
        std::string text, why;
        if (!ReadWholeFile(path, &text, &why))
            throw Fault{file, line, "included file \"" + name + "\" " + why};
        // The local text may go away after this call, because the tokens hold copies.
        Preprocess(text, path, depth + 1, stack);
    }

    /* ---- token access ---- */

    const Token &Peek(std::size_t ahead = 0) const
    {
        const std::size_t i = pos_ + ahead;
        // Any position past the end gives the End token, so looking ahead needs no test by the
        // caller.
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    const Token &Next()
    {
        const Token &t = Peek();
        // Stays on End once it is reached. The returned reference remains valid while statements
        // are read, since tokens_ no longer changes in the second pass; callers keep such
        // references for fault messages.
        if (pos_ < tokens_.size() - 1)
            ++pos_;
        return t;
    }

    // Blames the next unread token. Callers that have read past the culprit use the other form
    // with the token they kept.
    [[noreturn]] void Fail(const std::string &message) const { Fail(Peek(), message); }
    [[noreturn]] void Fail(const Token &t, const std::string &message) const
    {
        throw Fault{t.file, t.line, message};
    }

    static std::string Describe(const Token &t)
    {
        switch (t.kind) {
        case Tok::End: return "the end of the script";
        case Tok::Name: return t.text;
        case Tok::Number: return std::to_string(t.number);
        case Tok::String: return "a text";
        case Tok::Punct: return std::string("'") + t.punct + "'";
        }
        return "?";
    }

    bool IsPunct(char c, std::size_t ahead = 0) const
    {
        return Peek(ahead).kind == Tok::Punct && Peek(ahead).punct == c;
    }
    bool IsName(std::string_view n, std::size_t ahead = 0) const
    {
        return Peek(ahead).kind == Tok::Name && Peek(ahead).text == n;
    }
    bool Accept(char c)
    {
        if (!IsPunct(c))
            return false;
        Next();
        return true;
    }
    void Expect(char c, const char *what)
    {
        // A missing character is reported at the token found in its place, which is not consumed.
        if (!Accept(c))
            Fail(std::string("expected ") + what + " but found " + Describe(Peek()));
    }
    void Comma() { Expect(',', "','"); }

    void Open()
    {
        // BEGIN and END mean the same as the braces. The comma expression consumes the word only
        // after it has matched.
        if (Accept('{') || (IsName("BEGIN") && (Next(), true)))
            return;
        Fail("expected '{' but found " + Describe(Peek()));
    }
    bool Close()
    {
        // Used as a loop condition: it consumes the closing mark when there is one and otherwise
        // leaves the token for the caller.
        if (Accept('}') || (IsName("END") && (Next(), true)))
            return true;
        // This fault is what ends the block loops when a script stops in the middle; without it
        // they would go on meeting the End token.
        if (Peek().kind == Tok::End)
            Fail("block is not closed");
        return false;
    }

    void LoadOptions()
    {
        while (Peek().kind == Tok::Name &&
               std::find_if(std::begin(kLoadOptions), std::end(kLoadOptions),
                            [this](const char *o) { return Peek().text == o; }) != std::end(kLoadOptions))
            Next();
    }

    /* ---- values ---- */

    std::int64_t Expr(int depth)
    {
        if (depth > kMaxExprDepth)
            Fail("expression is nested too deeply");
        std::int64_t v = Unary(depth + 1);
        // All three operators have the same rank and are applied from left to right, unlike in C:
        // 1 | 1 + 1 gives 2 here, where C gives 3. Parentheses set another order.
        while (IsPunct('|') || IsPunct('+') || IsPunct('-')) {
            const char op = Next().punct;
            const std::int64_t r = Unary(depth + 1);
            if (op == '|') {
                // Keeps the sign bits of a negative 64-bit value from spreading into the result.
                if (v < 0 || r < 0)
                    Fail("'|' needs values that are not negative");
                v |= r;
            } else {
                v = op == '+' ? v + r : v - r;
            }
            // Tested after each operator, so intermediate results have to stay in range as well,
            // not just the final one.
            if (v > kValueLimit || v < -kValueLimit)
                Fail("value is out of range");
        }
        return v;
    }

    std::int64_t Unary(int depth)
    {
        // A minus sign costs one level and a pair of parentheses two, one here and one in Expr.
        // From Expr(0), fifteen nested pairs are read and a sixteenth is a fault.
        if (depth > kMaxExprDepth)
            Fail("expression is nested too deeply");
        const Token &t = Peek();
        if (IsPunct('-')) {
            Next();
            return -Unary(depth + 1);
        }
        if (IsPunct('(')) {
            Next();
            const std::int64_t v = Expr(depth + 1);
            Expect(')', "')'");
            return v;
        }
        if (t.kind == Tok::Number) {
            Next();
            return t.number;
        }
        if (t.kind == Tok::Name) {
            auto it = lib_->defines.find(t.text);
            if (it != lib_->defines.end()) {
                Next();
                return it->second;
            }
            if (const Builtin *b = FindBuiltin(t.text)) {
                Next();
                // Built-in names can be used as plain numbers too, which is how VK_F1 becomes the
                // key 0x21 in an accelerator table.
                return b->value;
            }
            if (bareDefines_.count(t.text))
                Fail(t.text + " is defined without a value");
            Fail("unknown name " + t.text);
        }
        Fail("expected a number or a name but found " + Describe(t));
    }

    USHORT Id(const char *what = "id")
    {
        // The first token is kept because the expression may be long; a range fault then points at
        // its start. Coordinate and ControlId do the same.
        const Token &at = Peek();
        const std::int64_t v = Expr(0);
        if (v < 0 || v > 0xFFFF)
            Fail(at, std::string(what) + " " + std::to_string(v) + " is out of range 0 to 65535");
        return static_cast<USHORT>(v);
    }

    USHORT ControlId()
    {
        const Token &at = Peek();
        const std::int64_t v = Expr(0);
        // Both -1 and 65535 end up as 0xFFFF. DialogStatement exempts that id from its test for
        // duplicates, so any number of labels can share it.
        if (v == -1)
            return 0xFFFF; // the id of controls nobody asks for
        if (v < 0 || v > 0xFFFF)
            Fail(at, "control id " + std::to_string(v) + " is out of range");
        return static_cast<USHORT>(v);
    }

    SHORT Coordinate()
    {
        const Token &at = Peek();
        const std::int64_t v = Expr(0);
        // Negative positions are allowed. The test must come before the cast, which would
        // otherwise turn 40000 into a negative number.
        if (v < -32768 || v > 32767)
            Fail(at, "coordinate " + std::to_string(v) + " is out of range");
        return static_cast<SHORT>(v);
    }

    std::string Text()
    {
        if (Peek().kind != Tok::String)
            Fail("expected a text in double quotes but found " + Describe(Peek()));
        std::string s;
        // Because literals join, a comma or another token has to separate two texts that are meant
        // to be separate. An empty literal is accepted and gives an empty text.
        while (Peek().kind == Tok::String)
            s += Next().text; // adjacent literals join, as in C
        return s;
    }

    /* Style expression: terms joined by '|', each a built-in name of an allowed family
     * (routed to the target of its family), a number or defined name (to the positional
     * target), or NOT followed by a name. */
    template <typename Route>
    void StyleExpr(Flags &positional, Route route)
    {
        // Terms are applied in the order written, so a later name of a group wins over an earlier
        // one and NOT affects what came before it.
        for (;;) {
            bool negate = false;
            if (IsName("NOT")) {
                Next();
                negate = true;
            }
            const Token &t = Peek();
            const Builtin *b = t.kind == Tok::Name ? FindBuiltin(t.text) : nullptr;
            // Key names and button ids are numbers rather than styles, so they take the number
            // path below.
            if (b && b->family != Family::VK && b->family != Family::DID) {
                // The caller's route picks the Flags for a family or returns null to refuse it.
                // Refusal matters because families share bits: SS_TEXT and BS_CHECKBOX are both
                // 0x0001.
                Flags *target = route(b->family);
                if (!target)
                    Fail(t, t.text + " does not belong here");
                Next();
                ApplyBuiltin(*target, *b, negate);
            } else {
                // Reads one term and leaves '|' to this loop. A parenthesized group counts as one
                // number, so names inside it set bits without being recorded.
                const std::int64_t v = Unary(0);
                if (v < 0 || v > kValueLimit)
                    Fail(t, "style value is out of range");
                if (negate)
                    positional.value &= ~static_cast<ULONG>(v);
                else
                    positional.value |= static_cast<ULONG>(v);
            }
            if (!Accept('|'))
                return;
        }
    }

    /* ---- statements ---- */

    void Statements()
    {
        while (Peek().kind != Tok::End) {
            if (Accept(';'))
                continue;
            const Token &t = Peek();
            if (t.kind != Tok::Name)
                Fail("expected a statement but found " + Describe(t));
            // Keywords are compared exactly, so they must be in capitals. The load options and the
            // contents are read by the function for the statement.
            const std::string kw = t.text;
            Next();
            if (kw == "STRINGTABLE")
                TextTable(lib_->strings, stringLines_, "string");
            else if (kw == "MESSAGETABLE")
                TextTable(lib_->messages, messageLines_, "message");
            else if (kw == "MENU")
                MenuStatement(t);
            else if (kw == "ACCELTABLE")
                AccelStatement(t);
            else if (kw == "DLGTEMPLATE")
                DialogStatement(t);
            else if (kw == "HELPTABLE")
                HelpTableStatement(t);
            else if (kw == "HELPSUBTABLE")
                HelpSubtableStatement(t);
            else if (kw == "POINTER")
                PictureStatement(t, Picture::Pointer);
            else if (kw == "ICON")
                PictureStatement(t, Picture::Icon);
            else if (kw == "BITMAP")
                PictureStatement(t, Picture::Bitmap);
            else
                Fail(t, "unknown statement " + kw);
        }
    }

    // Gives a stored position as path:line for messages that refer to an earlier definition.
    std::string Where(const std::pair<int, int> &at) const
    {
        return files_[static_cast<std::size_t>(at.first)] + ":" + std::to_string(at.second);
    }

    template <typename Map>
    void Unique(Map &seen, USHORT id, const Token &at, const std::string &what)
    {
        // Each kind of resource has its own map of positions, so a menu and a dialog may share an
        // id. The call has to come before the resource is stored, or a second definition would
        // replace the first unnoticed.
        auto it = seen.find(id);
        if (it != seen.end())
            Fail(at, what + " " + std::to_string(id) + " is defined twice (first at " +
                         Where(it->second) + ")");
        seen[id] = {at.file, at.line};
    }

    void TextTable(std::map<USHORT, std::string> &table, std::map<USHORT, std::pair<int, int>> &lines,
                   const std::string &what)
    {
        LoadOptions();
        Open();
        while (!Close()) {
            if (Accept(';'))
                continue;
            // A copy of the first token of the entry, used to report a duplicate there after the
            // id has been read.
            const Token at = Peek();
            const USHORT id = Id();
            // The comma between the id and its text is optional, unlike the commas in menus and
            // dialogs.
            Accept(',');
            // The positions are kept in the Reader, not per block. Several STRINGTABLE blocks
            // therefore add up to one table, and an id repeated in a later block is a fault.
            Unique(lines, id, at, what);
            table[id] = Text();
        }
    }

    void MenuStatement(const Token &kw)
    {
        const Token at = Peek();
        Menu m;
        m.id = Id("menu id");
        m.line = kw.line;
        Unique(menuLines_, m.id, at, "menu");
        LoadOptions();
        MenuItems(m.items, 0);
        // Stored after all its items were read without a fault; the items are moved, not copied.
        lib_->menus[m.id] = std::move(m);
    }

    void MenuItems(std::vector<MenuItem> &items, int depth)
    {
        // Each SUBMENU is one further recursion, so this bounds the stack for a script with
        // endless nesting.
        if (depth > kMaxMenuDepth)
            Fail("submenus are nested too deeply");
        Open();
        while (!Close()) {
            if (Accept(';'))
                continue;
            const Token t = Peek();
            MenuItem item;
            item.line = t.line;
            if (IsName("MENUITEM")) {
                Next();
                if (IsName("SEPARATOR")) {
                    Next();
                    // A separator has no text, id or options in a script. FindMenuItem passes over
                    // it, so its untouched id is not taken for a command.
                    item.style = BuiltinValue("MIS_SEPARATOR").value_or(0);
                    item.names = {"MIS_SEPARATOR"};
                    items.push_back(std::move(item));
                    continue;
                }
                item.text = Text();
                Comma();
                item.id = Id("menu item id");
                ItemFlags(item, "MIS_TEXT");
                // Tests the finished style bits, so a plain 0x0010 is caught as well as the name
                // MIS_SUBMENU.
                if (item.IsSubmenu())
                    Fail(t, "a MENUITEM cannot be a submenu; use SUBMENU");
                items.push_back(std::move(item));
            } else if (IsName("SUBMENU")) {
                Next();
                item.text = Text();
                Comma();
                item.id = Id("submenu id");
                ItemFlags(item, "MIS_TEXT");
                // The submenu bit is added after the item's own options, so NOT MIS_SUBMENU in the
                // script cannot remove it.
                Flags st{item.style, item.names};
                ApplyBuiltin(st, *FindBuiltin("MIS_SUBMENU"), false);
                item.style = st.value;
                item.names = st.names;
                // The child items are read into the local item, which is moved into the list once
                // it is complete.
                MenuItems(item.items, depth + 1);
                items.push_back(std::move(item));
            } else {
                Fail("expected MENUITEM or SUBMENU but found " + Describe(t));
            }
        }
    }

    void ItemFlags(MenuItem &item, const char *defaultStyle)
    {
        Flags style, attr;
        ApplyBuiltin(style, *FindBuiltin(defaultStyle), false);
        int position = 0;
        while (Accept(',')) {
            // Numbers count by position: those before the second comma group go to the style,
            // later ones to the attributes. Names go by family wherever they stand.
            Flags &positional = position++ == 0 ? style : attr;
            StyleExpr(positional, [&](Family f) -> Flags * {
                return f == Family::MIS ? &style : f == Family::MIA ? &attr : nullptr;
            });
        }
        // With MIS_TEXT preset, ", MIS_HELP, MIA_DISABLED" gives style 0x0081 and attribute
        // 0x4000. The numbers 0x0080 and 0x4000 in the same places give the same values but leave
        // only MIS_TEXT in the names.
        item.style = style.value;
        item.attr = attr.value;
        item.names = style.names;
        item.names.insert(item.names.end(), attr.names.begin(), attr.names.end());
    }

    void AccelStatement(const Token &kw)
    {
        const Token at = Peek();
        AccelTable table;
        table.id = Id("accelerator table id");
        table.line = kw.line;
        Unique(accelLines_, table.id, at, "accelerator table");
        LoadOptions();
        Open();
        // Holds indexes rather than pointers, because entries may move in memory as the vector
        // grows. It lives for one table, so another table can bind the same key again.
        std::map<ULONG, std::size_t> seen; // key identity -> entry index
        std::vector<AccelEntry> &entries = table.entries;
        while (!Close()) {
            if (Accept(';'))
                continue;
            const Token start = Peek();
            AccelEntry e;
            e.line = start.line;
            bool fromText = false;
            std::int64_t key;
            if (start.kind == Tok::String) {
                const std::string s = Text();
                // The length is counted after the conversion to code page 850, where each
                // character is one byte; a single é therefore qualifies.
                if (s.size() != 1)
                    Fail(start, "a character key must be exactly one character");
                // Through unsigned char, so that bytes from 0x80 up become 128 to 255 instead of
                // negative keys.
                key = static_cast<unsigned char>(s[0]);
                fromText = true;
            } else {
                key = Expr(0);
            }
            Comma();
            e.cmd = Id("command id");
            while (Accept(',')) {
                const Token &o = Peek();
                const auto opt = std::find_if(std::begin(kAccelOptions), std::end(kAccelOptions),
                                              [&o](const AccelOption &a) {
                                                  return o.kind == Tok::Name && o.text == a.name;
                                              });
                if (opt == std::end(kAccelOptions))
                    Fail(o, "unknown key option " + Describe(o));
                e.options |= opt->bit;
                Next();
            }
            // Picks out the options that say what the number means. A key written as text is a
            // character by itself; a number needs exactly one of the three.
            const USHORT kinds = e.options & (ACCEL_CHAR | ACCEL_VIRTUALKEY | ACCEL_SCANCODE);
            if (fromText) {
                if (kinds & ~ACCEL_CHAR)
                    Fail(start, "a character key cannot be VIRTUALKEY or SCANCODE");
                e.options |= ACCEL_CHAR;
            } else if (kinds != ACCEL_CHAR && kinds != ACCEL_VIRTUALKEY && kinds != ACCEL_SCANCODE) {
                Fail(start, "key " + std::to_string(key) + " needs one of CHAR, VIRTUALKEY, SCANCODE");
            }
            if ((e.options & ACCEL_CHAR) && (key < 1 || key > 0xFF))
                Fail(start, "character key " + std::to_string(key) + " is out of range");
            // The test for a negative key comes first because the cast to ULONG would turn it into
            // a large positive number.
            if ((e.options & ACCEL_VIRTUALKEY) && (key < 0 || !IsVirtualKey(static_cast<ULONG>(key))))
                Fail(start, std::to_string(key) + " is no virtual key");
            if ((e.options & ACCEL_SCANCODE) && (key < 1 || key > 0xFF))
                Fail(start, "scan code " + std::to_string(key) + " is out of range");
            if ((e.options & ACCEL_HELP) && (e.options & ACCEL_SYSCOMMAND))
                Fail(start, "a key cannot be both HELP and SYSCOMMAND");
            // The tests above limit the key before it is narrowed.
            e.key = static_cast<USHORT>(key);
            // Identity reads key and options, so both must be final here, including the ACCEL_CHAR
            // added for a key written as text.
            auto [it, fresh] = seen.emplace(e.Identity(), entries.size());
            if (!fresh) {
                const AccelEntry &first = entries[it->second];
                Fail(start, "this key is already bound in table " + std::to_string(table.id) +
                                " (line " + std::to_string(first.line) + ", command " +
                                std::to_string(first.cmd) + ")");
            }
            entries.push_back(e);
        }
        lib_->accels[table.id] = std::move(table);
    }

    void PresParams(std::vector<std::pair<std::string, std::string>> &out)
    {
        const Token &n = Peek();
        if (n.kind != Tok::Name)
            Fail("expected a presentation parameter name but found " + Describe(n));
        std::string name = Next().text;
        Comma();
        const Token &v = Peek();
        std::string value;
        // A text is taken as it stands, and a word that no #define gave a value is kept as a word.
        // Anything else is evaluated and stored in decimal: 0x10 becomes "16".
        if (v.kind == Tok::String)
            value = Text();
        else if (v.kind == Tok::Name && !lib_->defines.count(v.text))
            value = Next().text;
        else
            value = std::to_string(Expr(0));
        out.emplace_back(std::move(name), std::move(value));
    }

    void DialogStatement(const Token &kw)
    {
        const Token at = Peek();
        Dialog d;
        d.id = Id("dialog template id");
        d.line = kw.line;
        Unique(dialogLines_, d.id, at, "dialog template");
        LoadOptions();
        // A template has two nested blocks: this outer one holds the single DIALOG statement, and
        // the one opened further down holds the controls.
        Open();
        if (!IsName("DIALOG"))
            Fail("expected DIALOG but found " + Describe(Peek()));
        Next();
        d.title = Text();
        Comma();
        d.windowId = Id("dialog window id");
        Comma();
        d.x = Coordinate();
        Comma();
        d.y = Coordinate();
        Comma();
        d.cx = Coordinate();
        Comma();
        d.cy = Coordinate();
        Flags style, frame;
        int position = 0;
        while (Accept(',')) {
            // The first group after the size is the window style, the later ones are frame flags.
            // They need separate Flags because FS and FCF names use the same bits for different
            // things: 0x0001 is both FS_ICON and FCF_TITLEBAR.
            Flags &positional = position++ == 0 ? style : frame;
            StyleExpr(positional, [&](Family f) -> Flags * {
                return f == Family::WS || f == Family::FS ? &style : f == Family::FCF ? &frame : nullptr;
            });
        }
        d.style = style.value;
        d.styleNames = style.names;
        d.frameFlags = frame.value;
        d.frameNames = frame.names;
        // PRESPARAMS in front of the inner block belong to the dialog itself; inside it they
        // belong to the control read last.
        while (IsName("PRESPARAMS")) {
            Next();
            PresParams(d.presParams);
        }
        Open();
        // Maps each control id to its line, for this dialog alone. It lets Dialog::Find give an
        // unambiguous answer for ids other than 0xFFFF.
        std::map<USHORT, int> ids;
        while (!Close()) {
            if (Accept(';'))
                continue;
            if (IsName("PRESPARAMS")) {
                if (d.controls.empty())
                    Fail("PRESPARAMS inside a dialog must follow a control");
                Next();
                PresParams(d.controls.back().presParams);
                continue;
            }
            const Token start = Peek();
            Control c = ControlStatement();
            if (c.id != 0xFFFF) {
                auto [it, fresh] = ids.emplace(c.id, c.line);
                if (!fresh)
                    Fail(start, "control id " + std::to_string(c.id) + " is used twice in dialog " +
                                    std::to_string(d.id) + " (first at line " +
                                    std::to_string(it->second) + ")");
            }
            d.controls.push_back(std::move(c));
        }
        // The loop consumed the inner closing mark; this one closes the template. A second DIALOG
        // in the same template is therefore a fault.
        if (!Close())
            Fail("expected the end of dialog template " + std::to_string(d.id) + " but found " +
                 Describe(Peek()));
        lib_->dialogs[d.id] = std::move(d);
    }

    Control ControlStatement()
    {
        const Token kw = Peek();
        if (kw.kind != Tok::Name)
            Fail("expected a control but found " + Describe(kw));
        const Shorthand *sh = FindShorthand(kw.text);
        if (!sh && kw.text != "CONTROL")
            Fail("unknown control statement " + kw.text);
        Next();
        Control c;
        c.line = kw.line;
        // The text is optional in every kind of control, which is recognized by whether a string
        // comes next. The comma after it is read only together with it.
        if (Peek().kind == Tok::String) {
            c.text = Text();
            Comma();
        }
        c.id = ControlId();
        Comma();
        c.x = Coordinate();
        Comma();
        c.y = Coordinate();
        Comma();
        c.cx = Coordinate();
        Comma();
        c.cy = Coordinate();
        Flags style;
        const ClassInfo *cls = nullptr;
        if (sh) {
            c.className = sh->className;
            cls = FindClass(c.className);
            // A shorthand begins with its own styles, and the script's list changes them.
            // PUSHBUTTON starts as 0x80020000; with BS_DEFAULT | NOT WS_TABSTOP it ends as
            // 0x80000100.
            for (const char *n : sh->styles)
                if (n)
                    ApplyBuiltin(style, *FindBuiltin(n), false);
        } else {
            // CONTROL names its class after the size and starts with no styles at all, so even
            // WS_VISIBLE has to be written.
            Comma();
            const Token &ct = Peek();
            // A class name in quotes leaves cls null, and the style list then accepts names of any
            // style family.
            if (ct.kind == Tok::String) {
                c.className = Text();
            } else if (ct.kind == Tok::Name && (cls = FindClass(ct.text))) {
                c.className = Next().text;
            } else {
                Fail("expected a control class but found " + Describe(ct));
            }
        }
        if (Accept(',')) {
            StyleExpr(style, [&](Family f) -> Flags * {
                // Window styles fit every class. Other names must belong to a family of this
                // class, since the same low bits mean something else in another one.
                if (f == Family::WS)
                    return &style;
                if (!cls)
                    return &style; // a class of its own takes any style
                for (int i = 0; i < cls->count; ++i)
                    if (cls->families[i] == f)
                        return &style;
                return nullptr;
            });
        }
        c.style = style.value;
        c.styleNames = style.names;
        return c;
    }

    void HelpTableStatement(const Token &kw)
    {
        const Token at = Peek();
        HelpTable t;
        t.id = Id("help table id");
        t.line = kw.line;
        Unique(helpLines_, t.id, at, "help table");
        LoadOptions();
        Open();
        std::map<USHORT, int> windows;
        while (!Close()) {
            if (Accept(';'))
                continue;
            const Token item = Peek();
            if (!IsName("HELPITEM"))
                Fail("expected HELPITEM but found " + Describe(item));
            Next();
            HelpItem h;
            h.window = Id("window id");
            Comma();
            h.subtable = Id("help subtable id");
            Comma();
            h.extended = Id("help panel id");
            // A window may appear once per table, as a lookup by window could otherwise find two
            // subtables.
            if (!windows.emplace(h.window, item.line).second)
                Fail(item, "window " + std::to_string(h.window) + " appears twice in help table " +
                               std::to_string(t.id));
            // The reference is noted with its token and checked by CheckReferences when the whole
            // script is read, so subtables may follow the table.
            subtableRefs_.push_back({h.subtable, item});
            t.items.push_back(h);
        }
        lib_->helpTables[t.id] = std::move(t);
    }

    void HelpSubtableStatement(const Token &kw)
    {
        const Token at = Peek();
        HelpSubtable t;
        t.id = Id("help subtable id");
        t.line = kw.line;
        Unique(subtableLines_, t.id, at, "help subtable");
        if (IsName("SUBITEMSIZE")) {
            Next();
            // The size line is optional. Two is the one size accepted, matching the two values
            // that each HELPSUBITEM holds.
            if (Id("item size") != 2)
                Fail(at, "only SUBITEMSIZE 2 is supported");
        }
        LoadOptions();
        Open();
        std::map<USHORT, int> controls;
        while (!Close()) {
            if (Accept(';'))
                continue;
            const Token item = Peek();
            if (!IsName("HELPSUBITEM"))
                Fail("expected HELPSUBITEM but found " + Describe(item));
            Next();
            HelpSubItem h;
            h.control = Id("control id");
            Comma();
            h.panel = Id("help panel id");
            if (!controls.emplace(h.control, item.line).second)
                Fail(item, "control " + std::to_string(h.control) + " appears twice in help subtable " +
                               std::to_string(t.id));
            t.items.push_back(h);
        }
        lib_->helpSubtables[t.id] = std::move(t);
    }

    void PictureStatement(const Token &kw, Picture::Kind kind)
    {
        const Token at = Peek();
        Picture p;
        p.kind = kind;
        p.id = Id("picture id");
        p.line = kw.line;
        // The kind is an index here, so its values must stay below the size of pictureLines_. A
        // POINTER and an ICON may share an id, and two of the same kind may not.
        Unique(pictureLines_[kind], p.id, at, kw.text);
        LoadOptions();
        // Only an empty name is refused here. What else a name may contain is tested when a
        // pointer is loaded from the library.
        p.file = Text();
        if (p.file.empty())
            Fail(at, kw.text + " " + std::to_string(p.id) + " needs a file name");
        lib_->pictures.push_back(std::move(p));
    }

    // Reports the first reference without a subtable, in the order the script wrote them.
    void CheckReferences() const
    {
        for (const auto &[id, at] : subtableRefs_)
            if (!lib_->helpSubtables.count(id))
                Fail(at, "help subtable " + std::to_string(id) + " is not defined");
    }

    // Borrowed from Parse, which keeps the Library alive for as long as the Reader.
    Library *lib_;
    // One list for the script and all its includes, in reading order and without directives or
    // skipped text.
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::vector<std::string> files_;
    // Names from a #define without a value. They are kept out of the Library's defines because
    // there is no number to store.
    std::set<std::string> bareDefines_;
    using Lines = std::map<USHORT, std::pair<int, int>>;
    // For each kind, the file index and line where an id was first defined. Unique tests and fills
    // these.
    Lines stringLines_, messageLines_, menuLines_, accelLines_, dialogLines_, helpLines_, subtableLines_;
    // One map for each kind of picture, indexed by Picture::Kind.
    Lines pictureLines_[3];
    std::vector<std::pair<USHORT, Token>> subtableRefs_;
};

} // namespace

/* ---- the model's own functions ---------------------------------------------------------- */

std::string ParseError::Text() const
{
    // Gives the form path:line: message, for example main.rc:12: unknown name X.
    return file + ":" + std::to_string(line) + ": " + message;
}

bool MenuItem::IsSubmenu() const
{
    // Looked up once, at the first call, and reused. The name must remain in kBuiltins, because
    // the pointer is used without a test.
    static const ULONG bit = FindBuiltin("MIS_SUBMENU")->value;
    return (style & bit) != 0;
}

bool MenuItem::IsSeparator() const
{
    static const ULONG bit = FindBuiltin("MIS_SEPARATOR")->value;
    return (style & bit) != 0;
}

const MenuItem *FindMenuItem(std::span<const MenuItem> items, USHORT id)
{
    for (const MenuItem &i : items) {
        // Searches depth first: an item, then its own submenu, then the next item. The parser does
        // not refuse repeated ids in a menu, so the first in that order is returned. The pointer
        // leads into the given items and is valid while they are.
        if (i.id == id && !i.IsSeparator())
            return &i;
        if (const MenuItem *found = FindMenuItem(i.items, id))
            return found;
    }
    return nullptr;
}

ULONG AccelEntry::Identity() const
{
    USHORT k = key;
    // Capital and small letters count as the same character key: "A" becomes 0x61, as "a" is. Only
    // A to Z are folded, so accented letters stay distinct, and key itself is not changed.
    if ((options & ACCEL_CHAR) && k >= 'A' && k <= 'Z')
        k = static_cast<USHORT>(k - 'A' + 'a');
    const ULONG kind = options & (ACCEL_CHAR | ACCEL_VIRTUALKEY | ACCEL_SCANCODE);
    // HELP and SYSCOMMAND are left out because they change what a key does, not which key it is.
    // The same key once with HELP and once without is therefore a duplicate.
    const ULONG mods = options & (ACCEL_SHIFT | ACCEL_CONTROL | ACCEL_ALT | ACCEL_LONEKEY);
    return (kind << 24) | (mods << 16) | k;
}

const Control *Dialog::Find(USHORT controlId) const
{
    // Null when no control has the id. For the shared id 0xFFFF this gives the first such control.
    for (const Control &c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

namespace {
// Returns a pointer into the map, so the result is valid only while the Library exists and the
// entry is not removed.
template <typename Map>
const typename Map::mapped_type *Lookup(const Map &m, USHORT id)
{
    auto it = m.find(id);
    return it == m.end() ? nullptr : &it->second;
}
} // namespace

// Null means that there is no such id, which differs from a pointer to an empty string.
const std::string *Library::String(USHORT id) const { return Lookup(strings, id); }
const std::string *Library::Message(USHORT id) const { return Lookup(messages, id); }
// The return types are written with res:: because inside Library these names stand for the member
// functions.
const res::Menu *Library::Menu(USHORT id) const { return Lookup(menus, id); }
const res::AccelTable *Library::Accel(USHORT id) const { return Lookup(accels, id); }
const res::Dialog *Library::Dialog(USHORT id) const { return Lookup(dialogs, id); }
const res::HelpTable *Library::HelpTable(USHORT id) const { return Lookup(helpTables, id); }
const res::HelpSubtable *Library::HelpSubtable(USHORT id) const { return Lookup(helpSubtables, id); }

const res::Picture *Library::Picture(USHORT id, res::Picture::Kind kind) const
{
    // Pictures are one list for all kinds, so both id and kind must match. A caller that accepts
    // either a pointer or an icon has to ask twice.
    for (const res::Picture &p : pictures)
        if (p.id == id && p.kind == kind)
            return &p;
    return nullptr;
}

std::optional<ULONG> BuiltinValue(std::string_view name)
{
    // An empty result is not the same as 0: DT_LEFT is known and has the value 0.
    if (const Builtin *b = FindBuiltin(name))
        return b->value;
    return std::nullopt;
}

bool Utf8ToCp850(std::string_view utf8, std::string *out, std::string *bad)
{
    // On failure *out keeps the characters converted before the bad one. Unlike a literal in a
    // script, the input may contain zero bytes; they are copied as they are.
    out->clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!DecodeUtf8(utf8, &i, &cp)) {
            if (bad)
                *bad = "malformed UTF-8";
            return false;
        }
        const int b = Cp850Byte(cp);
        if (b < 0) {
            // Receives either the words for malformed input or the code point that has no place in
            // the code page. Passing null leaves the reason out.
            if (bad)
                *bad = CodePointName(cp);
            return false;
        }
        *out += static_cast<char>(b);
    }
    return true;
}

// Returns the finished Library, or null with *fault filled in. Nothing is thrown for an error in
// the script, and a null fault is accepted.
std::unique_ptr<Library> Parse(std::string_view text, const std::string &path, ParseError *fault)
{
    auto lib = std::make_unique<Library>();
    lib->path = path;
    // Declared outside the try block because the handler still needs its list of files.
    Reader reader(lib.get());
    try {
        reader.ReadMain(text, path);
        return lib;
    } catch (const Fault &f) {
        if (fault) {
            const auto &files = reader.Files();
            // The index is tested before use; without a matching entry the main script's path
            // stands in.
            fault->file = f.file >= 0 && static_cast<std::size_t>(f.file) < files.size()
                              ? files[static_cast<std::size_t>(f.file)]
                              : path;
            fault->line = f.line;
            fault->message = f.message;
        }
    } catch (const std::exception &e) {
        // Catches failures of the library itself, such as running out of memory. They have no
        // place in the script, so the line is 0.
        if (fault) {
            fault->file = path;
            fault->line = 0;
            fault->message = std::string("cannot be read: ") + e.what();
        }
    }
    // The half-filled Library is freed here, so a caller sees either a whole script or nothing.
    return nullptr;
}

// The same for callers that want the fault as one line of text. A bare nullptr as third argument
// would fit both overloads and not compile; it needs a typed pointer.
std::unique_ptr<Library> Parse(std::string_view text, const std::string &path, std::string *error)
{
    ParseError fault;
    auto lib = Parse(text, path, &fault);
    if (!lib && error)
        *error = fault.Text();
    return lib;
}

std::unique_ptr<Library> ParseFile(const std::string &path, ParseError *fault)
{
    std::string text, why;
    if (!ReadWholeFile(path, &text, &why)) {
        // A main script that cannot be read has no line, so 0 is given. An included file that
        // cannot be read is reported by Include at the line of its #include.
        if (fault)
            *fault = ParseError{path, 0, why};
        return nullptr;
    }
    return Parse(text, path, fault);
}

std::unique_ptr<Library> ParseFile(const std::string &path, std::string *error)
{
    ParseError fault;
    auto lib = ParseFile(path, &fault);
    if (!lib && error)
        *error = fault.Text();
    return lib;
}

} // namespace pm::res
