/* Resource and command ids of the message reader and editor.
 *
 * One header for both sides: the program includes it as "resources/ids.h", the resource
 * scripts TVREDIT.<lang>.rc include it as "ids.h". Only #define lines with plain numbers
 * (and comments) belong here, so both can read it. The numbers are fixed: the program
 * loads its resources and interprets its commands by them, and window positions are
 * stored under the frame ids. */
#ifndef RESOURCES_IDS_H
#define RESOURCES_IDS_H

/* Frame resources: menu bar, accelerator table and icon of each frame window; also the
 * frames' window ids. */
#define ID_READER                1
#define ID_EDITOR                2
#define ID_AREALIST              3
#define ID_MESSAGELIST           4

/* Pop-up (context) menus. The editor's pop-up is its frame menu ID_EDITOR. */
#define IDP_AREALIST             1500   /* area list, empty space */
#define IDP_MESSAGELIST          1501   /* message list, empty space */
#define IDP_MESSAGE              1502   /* message list, on an entry */
#define IDP_READER               1503   /* reader window */
#define IDP_AREA                 1504   /* area list, on an area */
#define IDP_AREASELECT           1505   /* the area selection container */
#define IDP_STATUS               5000   /* the status icons of reader and editor */

/* Submenus whose items the windows enable or check by rule. */
#define IDM_FILEMENU             1000   /* reader: delete, copy, move, settings, exit */
#define IDM_WINDOWMENU           1200   /* the windows of the program */
#define IDM_MESSAGEMENU          3000   /* reader: navigation and composing; editor: message */
#define IDM_VIEWMENU             4000   /* reader: text display */
#define IDM_HELPMENU             9000
#define IDM_VIEWSUBMENU          1510   /* list views */
#define IDM_FILTERSUBMENU        1520   /* message list filter */
#define IDM_SORTSUBMENU          1530   /* list sort orders */
#define IDM_DELETEDSUBMENU       5001   /* status: deletion state */
#define IDM_SENTSUBMENU          5002   /* status: sent state */
#define IDM_FILESUBMENU          5003   /* status: file attach and request */
#define IDM_PRIVATESUBMENU       5004   /* status: private */

/* Window commands shared by every window. */
#define IDM_SHOWAREALIST         1202
#define IDM_SHOWMESSAGELIST      1203
#define IDM_SHOWREADER           1204
#define IDM_SHOWEDITOR           1205
#define IDM_SETTINGS             1209   /* reader: settings; message list: flags of an entry */
#define IDM_EXIT                 1900

/* Area selection container. */
#define IDM_TAKEAREA             1506

/* List views, filters and sort orders (area list and message list). */
#define IDM_VIEWICON             1511
#define IDM_VIEWNAME             1512
#define IDM_VIEWTEXT             1513
#define IDM_VIEWDETAIL           1514
#define IDM_VIEWTREE             1515
#define IDM_FILTERDELETED        1521
#define IDM_FILTERREAD           1522
#define IDM_FILTERUNREAD         1523
#define IDM_FILTERALL            1529
#define IDM_SORTNUMBER           1531   /* order of the file */
#define IDM_SORTTO               1532
#define IDM_SORTFROM             1533
#define IDM_SORTSUBJECT          1534
#define IDM_SORTAREANAME         1535
#define IDM_SORTDESCRIPTION      1536
#define IDM_SORTNEW              1537
#define IDM_SORTVISIBLE          1538   /* area list: area number; message list: list number */
#define IDM_SORTDATE             1539
#define IDM_REFRESH              1590
#define IDM_UPDATECOUNTERS       1591

/* Reading and navigation. */
#define IDM_MESSAGE              3000
#define IDM_MESSAGENEXT          3001
#define IDM_MESSAGEPREV          3002
#define IDM_MESSAGEORIGINAL      3003   /* follow the reply chain back (not offered yet) */
#define IDM_MESSAGEREPLIES       3004   /* follow the reply chain on (not offered yet) */
#define IDM_READON               3005
#define IDM_MESSAGEFIRST         3006
#define IDM_MESSAGELAST          3007

/* Composing. */
#define IDM_NEWMESSAGE           3010
#define IDM_REPLY                3011
#define IDM_REPLYQUOTE           3012
#define IDM_FORWARD              3013
#define IDM_FOLLOWUP             3014
#define IDM_FOLLOWUPQUOTE        3015
#define IDM_SAVEMESSAGE          3020
#define IDM_CLOSEEDITOR          3021
#define IDM_CHOOSEAREA           3022

/* Message status and flags. */
#define IDM_DELETE               3030
#define IDM_COPY                 3031
#define IDM_MOVE                 3032
#define IDM_SETXFLAG0080         3033
#define IDM_CLEARXFLAGS0081      3034
#define IDM_PRIVATEOFF           3035
#define IDM_PRIVATEON            3036
#define IDM_SETXFLAGS0C40        3037
#define IDM_CLEARXFLAGS0C40      3038
#define IDM_FILEATTACH           3039
#define IDM_FILEREQUEST          3040
#define IDM_FILEUPDATEREQ        3041
#define IDM_NOFILE               3042
#define IDM_MSGFLAGS             3043
#define IDM_TOGGLESELECT         3044

/* Message list: the entries of the last context menu. */
#define IDM_SHOWSELECTED         3100
#define IDM_DELETESELECTED       3101
#define IDM_MOVESELECTED         3102
#define IDM_COPYSELECTED         3103
#define IDM_PRINTSELECTED        3104   /* not offered yet */

/* Reader text display. */
#define IDM_WORDWRAP             4001
#define IDM_SHOWKLUDGES          4002
#define IDM_SHOWSEENBY           4003

/* Help. */
#define IDM_HELPUSING            9100
#define IDM_HELPGENERAL          9200
#define IDM_HELPKEYS             9300
#define IDM_HELPINDEX            9400
#define IDM_HELPTUTORIAL         9500
#define IDM_PRODUCTINFO          9600

/* String table. The comment gives the room the program loads each string into,
 * terminating zero included. */
#define IDS_APPNAME              2      /* 60: reader class name and title */
#define IDS_HELPLIBRARY          3      /* 20: help library file name */
#define IDS_HELPTITLE            5      /* 20: help window title */
#define IDS_SEPARATOR            8      /* 4: between a window name and an area name */
#define IDS_OBJECTCLASS          9      /* 60: background worker's object window class */
#define IDS_EDITNAME             10     /* 60: editor class name and title */
#define IDS_AREALISTNAME         11     /* 60: area list class name and title */
#define IDS_MESSAGELISTNAME      12     /* 60: message list class name and title */
#define IDS_UNDELETESELECTED     13     /* 60: text of IDM_DELETESELECTED for deleted entries */
#define IDS_MAINAREATITLE        14     /* 60: title of the area selection container */
#define IDS_EMPTYLIST            15     /* 60: title of a list not filled yet */
#define IDS_REFRESHLIST          22     /* 60: list title while filling */
#define IDS_REFRESHEDLIST        23     /* 60: list title once filled */
#define IDS_SORTLIST             24     /* 60: list title while sorting */
#define IDS_FILTERLIST           25     /* 60: list title while filtering */
#define IDS_RENUMBERLIST         26     /* 60: list title while renumbering */
#define IDS_COPYING              50     /* 256: bulk copy, %3 */
#define IDS_COPIED               51     /* 256: bulk copy, %2 */
#define IDS_MOVING               52     /* 256: bulk move, %3 */
#define IDS_MOVED                53     /* 256: bulk move, %2 */
#define IDS_DELETING             54     /* 256: bulk delete, %3 */
#define IDS_DELETED              55     /* 256: bulk delete, %2 */
#define IDS_UNDELETING           56     /* 256: bulk undelete, %3 */
#define IDS_UNDELETED            57     /* 256: bulk undelete, %2 */
#define IDS_FILEDLGTITLE         60     /* 60: file dialog title */
#define IDS_FILEATTACHTITLE      61     /* 60: file dialog title, attaching */
#define IDS_FILEUPDREQTITLE      62     /* 60: file dialog title, update request */
#define IDS_FILEDLGOK            69     /* 60: file dialog OK button */
#define IDS_TABGENERAL           70     /* 60: settings notebook, tab of the general page */
#define IDS_STATUSGENERAL        71     /* 60: its status line */
#define IDS_TABTEMPLATES         72     /* 60: tab of the templates section */
#define IDS_STATUSTEMPLATES      73     /* 60: its status line */
#define IDS_TABNEW               74     /* 60: tab of the template for new messages */
#define IDS_STATUSNEW            75     /* 60: its status line */
#define IDS_TABREPLY             76     /* 60: tab of the reply template */
#define IDS_STATUSREPLY          77     /* 60: its status line */
#define IDS_TABQUOTE             78     /* 60: tab of the quoting reply template */
#define IDS_STATUSQUOTE          79     /* 60: its status line */
#define IDS_TABFORWARD           80     /* 60: tab of the forward template */
#define IDS_STATUSFORWARD        81     /* 60: its status line */
#define IDS_TUTORIALTITLE        82     /* 60: title of the tutorial box */

/* Message table (256 bytes each). %1 to %4 are filled in where noted. */
#define IDMSG_STARTUPFAILED      1
#define IDMSG_NOREADERWINDOW     2
#define IDMSG_INDEXNOTOPEN       3
#define IDMSG_NOHELP             10
#define IDMSG_TEXTMISSING        11
#define IDMSG_HELPFAILED         13
#define IDMSG_NOEXITLIST         14
#define IDMSG_INDEXNOTREAD       21
#define IDMSG_TUTORIAL           25
#define IDMSG_SAVEMESSAGE        26
#define IDMSG_NOEDITCLASS        27
#define IDMSG_NOAREALISTCLASS    28
#define IDMSG_NOMESSAGELISTCLASS 29
#define IDMSG_NOTIMPLEMENTED     31
#define IDMSG_NOTIMPLEMENTEDTITLE 32
#define IDMSG_INDEXCHANGED       33
#define IDMSG_COPYONE            34     /* %4 target area */
#define IDMSG_COPYMANY           35     /* %1 count, %4 target area */
#define IDMSG_MOVEONE            36     /* %4 target area */
#define IDMSG_MOVEMANY           37     /* %1 count, %4 target area */
#define IDMSG_DELETEONE          38
#define IDMSG_DELETEMANY         39     /* %1 count */
#define IDMSG_UNDELETEONE        40
#define IDMSG_UNDELETEMANY       41     /* %1 count */
#define IDMSG_DELETEFAILED       42     /* %1 failed messages */
#define IDMSG_NOEDITMEMORY       43
#define IDMSG_BULKRUNNING        44
#define IDMSG_MOVESAMEAREA       45
#define IDMSG_ATTACHNODRIVE      46     /* a chosen file lies on no drive of the BBS */
#define IDMSG_ATTACHTOOLONG      47     /* its name does not fit into the subject */

/* Dialog templates; each dialog window has its template's id. */
#define IDD_PRODUCTINFO          1001
#define IDD_MSGFLAGS             1003
#define IDD_PROCESS              1004
#define IDD_SETTINGS             1010
#define IDD_SETTINGSPAGE         1011

/* Controls of the dialogs. DID_OK (1) and DID_CANCEL (2) are the system's. */
#define IDC_VERSION              99     /* product information: version text */
#define IDC_PROGRESS             100    /* process: progress counter */
#define IDC_PROGRESSTEXT         101    /* process: progress text, %1 to %4 */
#define IDC_QUESTION             102    /* process: the question */
#define IDC_NOTEBOOK             102    /* settings: the notebook */
#define IDC_APPLYFLAGS           7      /* flags: take the check boxes over */
#define IDC_XFLAG0001            210    /* flags: xflags bits 0x0001 ... 0x0800 are 210 ... 221 */
#define IDC_XFLAG0002            211
#define IDC_XFLAG0004            212
#define IDC_XFLAG0008            213
#define IDC_XFLAG0010            214
#define IDC_XFLAG0020            215
#define IDC_XFLAG0040            216
#define IDC_XFLAG0080            217
#define IDC_XFLAG0100            218
#define IDC_XFLAG0200            219
#define IDC_XFLAG0400            220
#define IDC_XFLAG0800            221
#define IDC_XFLAG4000            222
#define IDC_XFLAG8000            223
#define IDC_FFLAG0001            224    /* flags: fflags bits 0x0001 ... 0x0100 are 224 ... 232 */
#define IDC_FFLAG0002            225
#define IDC_FFLAG0004            226
#define IDC_FFLAG0008            227
#define IDC_FFLAG0010            228
#define IDC_FFLAG0020            229
#define IDC_FFLAG0040            230
#define IDC_FFLAG0080            231
#define IDC_FFLAG0100            232
#define IDC_FFLAG0800            235
#define IDC_FFLAG1000            236
#define IDC_FFLAG2000            237
#define IDC_FFLAG4000            238
#define IDC_FFLAG8000            239
#define IDC_QUOTEMARGIN          301    /* settings page: spin button 50 to 120 */
#define IDC_USEROFFSET           304    /* settings page: spin button 1 to 10 */
#define IDC_SYSTEMPATH           305    /* settings page: the BBS directory */
#define IDC_QUOTEID              307    /* settings page: initials in quotes */
#define IDC_TEMPLATENEW          311    /* settings: template editor for new messages */
#define IDC_TEMPLATEREPLY        312    /* settings: reply template editor */
#define IDC_TEMPLATEQUOTE        313    /* settings: quoting reply template editor */
#define IDC_TEMPLATEFORWARD      314    /* settings: forward template editor */

/* Help: the help table and its subtables. */
#define IDH_HELPTABLE            1000
#define IDH_READER               1101
#define IDH_EDITOR               1102
#define IDH_AREALIST             1103
#define IDH_MESSAGELIST          1104
#define IDH_PRODUCTINFO          1105
#define IDH_MSGFLAGS             1106
#define IDH_PROCESS              1107
#define IDH_SETTINGS             1108

/* Help panels. A command's panel has the command's own id; these are the others. */
#define PANEL_READER             2000
#define PANEL_EDITOR             2100
#define PANEL_AREALIST           2200
#define PANEL_MESSAGELIST        2300
#define PANEL_PRODUCTINFO        2400
#define PANEL_MSGFLAGS           2500
#define PANEL_MSGFLAGS_X         2501
#define PANEL_MSGFLAGS_F         2502
#define PANEL_PROCESS            2600
#define PANEL_SETTINGS           2700
#define PANEL_QUOTEMARGIN        2701
#define PANEL_USEROFFSET         2702
#define PANEL_SYSTEMPATH         2703
#define PANEL_QUOTEID            2704
#define PANEL_TEMPLATES          2710
#define PANEL_KEYS               2950   /* keys help of reader and editor */
#define PANEL_FILEDLG            4210   /* help button of the file dialog */

#endif
