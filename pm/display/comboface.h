/* The face of a combination box, as its window procedure (pm/win/ctl/combobox.cpp) sees it:
 * an entry field (CBS_DROPDOWN, CBS_SIMPLE) or a fixed field (CBS_DROPDOWNLIST) with a list
 * of items. Changes of the list leave the field's text as it was. No toolkit type appears
 * here. Display thread. */
#ifndef PM_DISPLAY_COMBOFACE_H
#define PM_DISPLAY_COMBOFACE_H

#include "pm/win/pmdlg.h"

#include <functional>
#include <string>

namespace pm::ctl {

struct ComboFaceHooks {
    /* The field's text changed (code page 850), by any route: typed, set, an item chosen or
     * changed. Told before edited. */
    std::function<void(const std::string &text)> text;
    std::function<void(const std::string &text)> edited; /* the entry field's text changed */
    std::function<void()> chosen;                        /* the user chose an item */
    std::function<void()> listShows;                     /* the list is about to show */
};

/* Makes and binds the face of the combination box hwnd being created (WM_CREATE); an entry
 * field takes at most limit characters. Setting the window's text of a fixed field selects
 * the item with that text (none when there is none). */
void CreateComboBoxFace(HWND hwnd, const CREATESTRUCT &cs, int limit, ComboFaceHooks hooks);

/* The field's text (code page 850). */
std::string ComboFaceText(HWND hwnd);

/* The items (texts in code page 850), counted from 0. */
int ComboFaceCount(HWND hwnd);
std::string ComboFaceItem(HWND hwnd, int index);
void InsertComboFaceItem(HWND hwnd, int index, const std::string &text);
void RemoveComboFaceItem(HWND hwnd, int index);
void ClearComboFace(HWND hwnd);
void SetComboFaceItem(HWND hwnd, int index, const std::string &text);

/* The selected item, -1 for none; selecting -1 keeps the field's text. */
int ComboFaceSelection(HWND hwnd);
void SelectInComboFace(HWND hwnd, int index);

/* The list shown or hidden, and whether it shows. */
void ShowComboFaceList(HWND hwnd, bool show);
bool ComboFaceListShows(HWND hwnd);

} // namespace pm::ctl

#endif
