/* The ids of the demonstration program's resources.
 *
 * One list serves both sides: the program takes the names as constants, and at start it
 * writes the same list as "#define" lines beside its resource script, which includes them. */
#ifndef TOOLS_PMDEMO_PMDEMO_IDS_H
#define TOOLS_PMDEMO_PMDEMO_IDS_H

#define PMDEMO_IDS(X)                                                                         \
    /* the frame: its menu bar, accelerator table and window id */                           \
    X(ID_DEMO, 1)                                                                             \
    /* the client's pop-up menu */                                                            \
    X(IDP_DEMO, 2)                                                                            \
    /* the counter pane inside the client and the modal dialog */                             \
    X(IDD_COUNTER, 10)                                                                        \
    X(IDD_DEMO, 11)                                                                           \
    /* sub-menus */                                                                           \
    X(IDM_FILEMENU, 100)                                                                      \
    X(IDM_TIMERMENU, 101)                                                                     \
    X(IDM_HELPMENU, 102)                                                                      \
    /* commands */                                                                            \
    X(IDM_DIALOG, 110)                                                                        \
    X(IDM_EXIT, 111)                                                                          \
    X(IDM_RESET, 112)                                                                         \
    X(IDM_PAUSE, 113)                                                                         \
    X(IDM_ABOUT, 114)                                                                         \
    /* controls */                                                                            \
    X(IDC_COUNTER, 200)                                                                       \
    X(IDC_NAME, 201)                                                                          \
    X(IDC_COPIES, 202)                                                                        \
    X(IDC_AREA, 203)                                                                          \
    X(IDC_PRIVATE, 204)                                                                       \
    X(IDC_URGENT, 205)                                                                        \
    X(IDC_TEXT, 206)                                                                          \
    /* strings */                                                                             \
    X(IDS_TITLE, 300)                                                                         \
    X(IDS_COUNTER, 301)                                                                       \
    X(IDS_ENTERED, 302)                                                                       \
    X(IDS_ABOUT, 303)

#define PMDEMO_ID_ENUM(name, value) name = value,
enum PmDemoId : unsigned { PMDEMO_IDS(PMDEMO_ID_ENUM) };
#undef PMDEMO_ID_ENUM

/* The list as the resource script reads it. */
#define PMDEMO_ID_DEFINE(name, value) "#define " #name " " #value "\n"
#define PMDEMO_IDS_SCRIPT PMDEMO_IDS(PMDEMO_ID_DEFINE)

#endif
